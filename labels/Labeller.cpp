/*
 * Builds one adapter result's label. The record's fields and the UTC day of nowSeconds fill
 * whichever template kind is held, and the text is written under the adapter's address. The path
 * or the failure goes into the result before the optional print command runs on the file.
 */
#include "labels/Labeller.h"

#include <utility>

#include "base/UtcTime.h"
#include "labels/LabelOutput.h"

namespace labels {

Labeller::Labeller(Template label, std::string dir, std::vector<std::string> command,
                   std::string profile, int commandTimeoutMs)
    : label_(std::move(label)),
      dir_(std::move(dir)),
      command_(std::move(command)),
      profile_(std::move(profile)),
      commandTimeoutMs_(commandTimeoutMs) {}

void Labeller::Label(station::AdapterRecord& result, int64_t nowSeconds) const {
    LabelFields fields;
    fields.name = result.name;
    fields.address = result.address;
    fields.seq = result.seq;
    fields.firmware = result.firmware;
    fields.date = base::UtcDate(nowSeconds);
    fields.profile = profile_;
    fields.unit = result.unit;
    std::string error;
    std::string path;
    if (const SvgLabel* svg = std::get_if<SvgLabel>(&label_)) {
        const std::optional<std::string> document = svg->Render(fields, error);
        if (document) path = WriteLabel(dir_, result.address, *document, error, ".svg");
        // An SVG label can fail when a code cannot be drawn; its reason then gets the same "no
        // label:" start as WriteLabel's.
        if (!document) error = "no label: " + error;
    } else {
        path =
            WriteLabel(dir_, result.address, std::get<LabelTemplate>(label_).Render(fields), error);
    }
    if (path.empty()) {
        result.labelMessage = error;
        return;
    }
    result.label = path;
    // result.label stays set when the command fails, so the written file is recorded even if it
    // was not printed.
    if (!command_.empty() && !RunLabelCommand(command_, path, commandTimeoutMs_, error)) {
        result.labelMessage = error;
    }
}

bool Labeller::UsesUnit() const {
    if (const SvgLabel* svg = std::get_if<SvgLabel>(&label_)) return svg->UsesUnit();
    return std::get<LabelTemplate>(label_).UsesUnit();
}

}  // namespace labels
