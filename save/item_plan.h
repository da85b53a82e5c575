#pragma once
// ItemPlan: one target item as plain values. The transfers compose it from an open Notes
// document on the thread that reads the database (every Notes call: texts, dates as OLE dates,
// bodies, attachment bytes); applyPlan later makes the automation calls on the target folder's
// item list, in the order the transfers make them, and saves the item. A plan holds no Notes
// object and no automation object, so it can cross to the thread that writes the target.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/outlook/dispatch.h"

namespace save {

struct PlanAttachment {
    std::string name;   // display name, also the attachment's file name
    std::string bytes;  // its content
    int32_t position = 0;
};

// A property put by DISPID.
struct PutStep {
    outlook::DispId id = 0;
    outlook::Variant value;
};

// ImportText of the EML transfer text; or, when parsed beforehand (parseImports), ImportParsed
// of the parsed message, which a target with that member takes as it would the text. The
// parsed message holds the text then (`rfc822` is left empty).
struct ImportStep {
    std::string rfc822;
    outlook::DispatchPtr parsed;
};

// The item's attachment list is fetched and each attachment added by value; one that the
// list refuses is left out.
struct AttachStep {
    std::vector<PlanAttachment> attachments;
};

// An RTF body to set: the text, and when made beforehand (prepareRtf) its compressed form and
// plain text, which a target with SetRtfBody takes as they are.
struct RtfBody {
    std::string text;
    std::optional<std::string> compressed;
    std::string plainText;
};

// The body rule: the RTF body when there is one, and the plain body when the plain text read
// back from the RTF is empty or shorter (in characters) than `plain`.
struct BodyStep {
    std::optional<RtfBody> rtf;
    std::string plain;
};

// A contact's details text goes in front of both bodies: the plain body read back gets
// `details` in front, and `rtf` (the RTF body with the details as its first paragraphs), when
// there is one, replaces the RTF body.
struct ContactBodyStep {
    std::string details;
    std::optional<RtfBody> rtf;
};

using PlanStep = std::variant<PutStep, ImportStep, AttachStep, BodyStep, ContactBodyStep>;

struct ItemPlan {
    std::string messageClass;
    std::vector<PlanStep> steps;  // Save follows the last

    void put(outlook::DispId id, outlook::Variant value) {
        steps.emplace_back(PutStep{id, std::move(value)});
    }

    // About the memory the plan holds, for the bound of a queue of plans.
    size_t bytes() const;
};

// Compresses the RTF bodies of `plan` and makes their plain text, so that the thread that
// applies it has less to do. The result on the target is the same.
void prepareRtf(ItemPlan& plan);
// Parses the EML transfer text of `plan`, so that the thread that applies it has less to do.
// The result on the target is the same.
void parseImports(ItemPlan& plan);

// Adds the item of `plan` to `items`, makes its calls and saves it. A failing call throws
// (outlook::AutomationError) before Save, but for an attachment, which is left out.
// The plan is used up: its texts and bytes move into the calls. Returns the saved item.
outlook::DispatchPtr applyPlan(const outlook::DispatchPtr& items, ItemPlan plan);

}  // namespace save
