#pragma once
// The LN object API of the Notes client stand-in, all of it.
#include "platform/notes/api/lndatabase.h"
#include "platform/notes/api/lndatetime.h"
#include "platform/notes/api/lnexport.h"
#include "platform/notes/api/lnitem.h"
#include "platform/notes/api/lnnote.h"
#include "platform/notes/api/lnrichtext.h"
#include "platform/notes/api/lnsession.h"
#include "platform/notes/api/lnstatus.h"
#include "platform/notes/api/lnstring.h"
#include "platform/notes/api/lnviewfolder.h"
