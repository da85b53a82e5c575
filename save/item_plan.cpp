/*
 * Turns an ItemPlan into automation calls on the target. applyPlan adds an item of the plan's
 * message class to the item list, visits each step in order with Applier, and then saves the item.
 * prepareRtf and parseImports may run beforehand on another thread: they fill in the compressed
 * RTF, its plain text and the parsed message, and the applying side uses those only when the
 * target has the matching member. ItemPlan::bytes estimates the memory a plan holds, for bounding
 * a queue of plans.
 */
#include "save/item_plan.h"

#include <array>
#include <span>

#include "platform/base/text.h"
#include "platform/outlook/hresult.h"
#include "platform/outlook/item_properties.h"
#include "platform/outlook/mime_import.h"
#include "platform/rtf/plain_text.h"
#include "save/item_dispids.h"

namespace save {

using outlook::DispatchPtr;
using outlook::Variant;

namespace {

// A method call whose arguments are moved in rather than copied from an initializer list.
template <size_t N>
void invokeMethod(const DispatchPtr& object, outlook::DispId id, std::array<Variant, N>& args) {
    // A null object throws an AutomationError naming the member's id instead of being called
    // through.
    if (!object)
        throw outlook::AutomationError(outlook::hr::kInvalidArg,
                                       "call of member " + outlook::hr::hex(uint32_t(id)) +
                                           " on a null object");
    object->invoke(id, outlook::DispatchFlags::Method, std::span<const Variant>(args));
}

// A Body that is not a string reads as empty, and BodyStep then counts that as nothing read back.
std::string bodyText(const DispatchPtr& item) {
    Variant body = outlook::getProperty(item, dispid::kBody);
    return body.type() == outlook::VarType::Bstr ? body.asBstr() : std::string();
}

// A target item with SetRtfBody takes the body compressed beforehand; another gets the text.
void setRtf(const DispatchPtr& item, RtfBody& rtf) {
    if (rtf.compressed) {
        bool prepared = false;
        try {
            // SetRtfBody counts as present only when the name resolves to the expected id; a
            // failed lookup counts as absent and the RtfBody property is used instead.
            prepared = item && item->idOfName("SetRtfBody") == dispid::kSetRtfBody;
        } catch (const outlook::AutomationError&) {
        }
        if (prepared) {
            // The compressed bytes and plain text are moved out, so this RtfBody cannot be applied
            // a second time.
            std::array<Variant, 2> args{Variant::byteArray(std::move(*rtf.compressed)),
                                        Variant::bstr(std::move(rtf.plainText))};
            invokeMethod(item, dispid::kSetRtfBody, args);
            return;
        }
    }
    // This also serves a prepared body whose target lacks SetRtfBody, because the text is moved
    // only here.
    outlook::putProperty(item, dispid::kRtfBody, Variant::bstr(std::move(rtf.text)));
}

void prepare(std::optional<RtfBody>& rtf) {
    // An already compressed body is skipped, so a second prepareRtf does no extra work.
    if (!rtf || rtf->compressed) return;
    rtf->compressed = outlook::compressedRtfBody(rtf->text);
    rtf->plainText = rtf::plainText(rtf->text);
}

size_t rtfBytes(const std::optional<RtfBody>& rtf) {
    if (!rtf) return 0;
    return rtf->text.size() + rtf->plainText.size() +
           (rtf->compressed ? rtf->compressed->size() : 0);
}

struct Applier {
    const DispatchPtr& item;

    // The visitor takes each step by reference and moves its values out, which uses the plan up.
    void operator()(PutStep& s) { outlook::putProperty(item, s.id, std::move(s.value)); }
    void operator()(ImportStep& s) {
        if (s.parsed && takesParsed()) {
            std::array<Variant, 1> args{Variant::dispatch(std::move(s.parsed))};
            invokeMethod(item, dispid::kImportParsed, args);
            return;
        }
        // The parse took the text over; a target without ImportParsed gets it back.
        if (s.parsed)
            if (auto* parsed = dynamic_cast<const outlook::ParsedMessage*>(s.parsed.get()))
                s.rfc822 = parsed->text();
        std::array<Variant, 2> args{Variant::bstr(std::move(s.rfc822)),
                                    Variant::i4(dispid::kImportRfc822)};
        invokeMethod(item, dispid::kImportText, args);
    }
    bool takesParsed() const {
        try {
            return item && item->idOfName("ImportParsed") == dispid::kImportParsed;
        } catch (const outlook::AutomationError&) {
            return false;
        }
    }
    void operator()(AttachStep& s) {
        DispatchPtr attachments = outlook::getProperty(item, dispid::kAttachments).asDispatch();
        for (PlanAttachment& a : s.attachments) {
            // Each attachment has its own try, so one that is refused is left out and the rest are
            // still added.
            try {
                std::array<Variant, 4> args{Variant::byteArray(std::move(a.bytes)),
                                            Variant::i4(dispid::kByValue),
                                            Variant::i4(a.position), Variant::bstr(a.name)};
                invokeMethod(attachments, dispid::kAddAttachment, args);
            } catch (const std::exception&) {
            }
        }
    }
    void operator()(BodyStep& s) {
        if (!s.rtf) {
            outlook::putProperty(item, dispid::kBody, Variant::bstr(std::move(s.plain)));
            return;
        }
        setRtf(item, *s.rtf);
        std::string readBack = bodyText(item);
        // The lengths are compared in UTF-8 characters, not bytes. For example, with plain "Hello"
        // (5) and an RTF that reads back as "Hi" (2), the plain text replaces the body.
        if (readBack.empty() || base::utf8Length(s.plain) > base::utf8Length(readBack))
            outlook::putProperty(item, dispid::kBody, Variant::bstr(std::move(s.plain)));
    }
    void operator()(ContactBodyStep& s) {
        // The body is read before the RTF is set, so the details go in front of the body the item
        // already had, for example from an import.
        const std::string body = bodyText(item);
        if (s.rtf) setRtf(item, *s.rtf);
        outlook::putProperty(item, dispid::kBody, Variant::bstr(s.details + body));
    }
};

}  // namespace

size_t ItemPlan::bytes() const {
    // The fixed sizes of the plan and each step are counted, so an empty plan still weighs more
    // than zero.
    size_t total = sizeof(ItemPlan) + messageClass.size();
    for (const PlanStep& step : steps) {
        total += sizeof(PlanStep);
        if (auto* put = std::get_if<PutStep>(&step)) {
            if (put->value.type() == outlook::VarType::Bstr) total += put->value.asBstr().size();
        } else if (auto* import = std::get_if<ImportStep>(&step)) {
            // The parsed message holds the text, and about as much decoded again.
            total += import->rfc822.size();
            if (import->parsed)
                if (auto* parsed =
                        dynamic_cast<const outlook::ParsedMessage*>(import->parsed.get()))
                    total += parsed->text().size() * 2;
        } else if (auto* attach = std::get_if<AttachStep>(&step)) {
            for (const PlanAttachment& a : attach->attachments)
                total += sizeof a + a.name.size() + a.bytes.size();
        } else if (auto* body = std::get_if<BodyStep>(&step)) {
            total += body->plain.size() + rtfBytes(body->rtf);
        } else if (auto* contact = std::get_if<ContactBodyStep>(&step)) {
            total += contact->details.size() + rtfBytes(contact->rtf);
        }
    }
    return total;
}

void parseImports(ItemPlan& plan) {
    for (PlanStep& step : plan.steps)
        if (auto* import = std::get_if<ImportStep>(&step); import && !import->parsed)
            import->parsed = std::make_shared<outlook::ParsedMessage>(std::move(import->rfc822));
}

void prepareRtf(ItemPlan& plan) {
    for (PlanStep& step : plan.steps) {
        if (auto* body = std::get_if<BodyStep>(&step))
            prepare(body->rtf);
        else if (auto* contact = std::get_if<ContactBodyStep>(&step))
            prepare(contact->rtf);
    }
}

DispatchPtr applyPlan(const DispatchPtr& items, ItemPlan plan) {
    // The message class picks the kind of item that is created, and every step acts on this new
    // item.
    DispatchPtr item =
        outlook::callMethod(items, dispid::kAddItem, {Variant::bstr(plan.messageClass)})
            .asDispatch();
    Applier apply{item};
    // The steps run in plan order, and a throwing step ends the loop before Save is reached.
    for (PlanStep& step : plan.steps) std::visit(apply, step);
    // Save comes only after the last step, so the item is saved once with all of its properties
    // set.
    outlook::callMethod(item, dispid::kSave);
    return item;
}

}  // namespace save
