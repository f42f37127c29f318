#include <gtest/gtest.h>

#include "base/FieldTemplate.h"

namespace base {
namespace {

// Pieces as "L:text@begin-end" and "F:name@begin-end"; the fault last.
std::string Split(const std::string& text) {
    TemplateFault fault;
    std::string shown;
    for (const TemplatePiece& piece : SplitTemplate(text, fault)) {
        shown += (piece.kind == TemplatePiece::Kind::Literal ? "L:" : "F:") + piece.text + "@" +
                 std::to_string(piece.begin) + "-" + std::to_string(piece.end) + " ";
    }
    if (fault.kind == TemplateFault::Kind::StrayClose)
        shown += "stray}@" + std::to_string(fault.at);
    if (fault.kind == TemplateFault::Kind::Unclosed)
        shown += "unclosed{@" + std::to_string(fault.at);
    return shown;
}

TEST(FieldTemplate, SplitsLiteralsFieldsAndFaults) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Pump-7", "L:Pump-7@0-6 "},
        {"Unit-{seq:04}", "L:Unit-@0-5 F:seq:04@5-13 "},
        {"{addr}{lap}", "F:addr@0-6 F:lap@6-11 "},
        // Doubled braces are literal and join the text around them.
        {"{{seq}} }}{{", "L:{seq} }{@0-12 "},
        {"{{{seq}}}", "L:{@0-2 F:seq@2-7 L:}@7-9 "},
        {"{}", "F:@0-2 "},
        // A field runs to the first closing brace: what it holds is the
        // template's to judge.
        {"a{b{seq}", "L:a@0-1 F:b{seq@1-8 "},
        {"x{a\nb}", "L:x@0-1 F:a\nb@1-6 "},
        // Faults end the split where they stand.
        {"Unit-{seq", "L:Unit-@0-5 unclosed{@5"},
        {"Unit}", "L:Unit@0-4 stray}@4"},
        {"{seq}}x", "F:seq@0-5 stray}@5"},
        {"}", "stray}@0"},
    };
    for (const auto& [text, split] : cases) EXPECT_EQ(Split(text), split) << text;
}

}  // namespace
}  // namespace base
