#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <regex>
#include <set>

#include "base/TextEscaping.h"
#include "labels/SvgLabel.h"
#include "tests/host/common/TempDir.h"

namespace labels {
namespace {

using testfiles::TempDir;
using testfiles::WriteText;

LabelFields Fields() {
    LabelFields fields;
    fields.name = "Unit-0042";
    fields.address = "0002:5B:12A1B2";
    fields.seq = 42;
    fields.firmware = "1.07";
    fields.date = "2026-12-17";
    fields.profile = "/p/pump.toml";
    return fields;
}

std::optional<std::string> Rendered(const std::string& text, const LabelFields& fields,
                                    std::string& error) {
    std::optional<SvgLabel> label = SvgLabel::Parse(text, "t.svg", Fields(), error);
    if (!label) return std::nullopt;
    return label->Render(fields, error);
}

// The drawing that replaced a code rect: its viewport, its viewBox size and
// the dark modules of its path.
struct Drawing {
    std::string x, y, width, height;
    int boxWidth = 0, boxHeight = 0;
    std::set<std::pair<int, int>> dark;
};

std::optional<Drawing> DrawingIn(const std::string& svg) {
    static const std::regex viewport(
        R"re(<svg( x="([^"]*)")?( y="([^"]*)")? width="([^"]*)" height="([^"]*)" viewBox="0 0 (\d+) (\d+)"[^>]*><rect width="\d+" height="\d+" fill="#fff"/><path fill="#000" d="([^"]*)"/></svg>)re");
    std::smatch match;
    if (!std::regex_search(svg, match, viewport)) return std::nullopt;
    Drawing drawing{
        match[2], match[4], match[5], match[6], std::stoi(match[7]), std::stoi(match[8]), {}};
    static const std::regex square(R"(M(\d+),(\d+)h(\d+)v(\d+)h-(\d+)z)");
    const std::string path = match[9];
    for (std::sregex_iterator it(path.begin(), path.end(), square), end; it != end; ++it) {
        const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]);
        for (int dx = 0; dx < std::stoi((*it)[3]); ++dx) {
            for (int dy = 0; dy < std::stoi((*it)[4]); ++dy) drawing.dark.emplace(x + dx, y + dy);
        }
    }
    return drawing;
}

TEST(SvgLabel, FillsFieldsEscapedForXmlAndKeepsCommentsAsTheyAre) {
    const std::pair<const char*, const char*> escapes[] = {
        {"plain 1.07", "plain 1.07"},
        {"a<b>&c", "a&lt;b&gt;&amp;c"},
        {"say \"hi\" 'x'", "say &quot;hi&quot; &apos;x&apos;"},
        {"&amp;", "&amp;amp;"},
    };
    for (const auto& [value, escaped] : escapes) EXPECT_EQ(base::XmlText(value), escaped);

    LabelFields odd = Fields();
    odd.name = "</text><script>x</script>";
    odd.firmware = "1\"/><a b='";
    odd.profile = "line\nbreak";
    odd.unit = "SN<7>&";  // a scanner types what the barcode holds
    std::string error;
    std::optional<std::string> svg = Rendered(
        "<svg><!-- {braces} -- kept --><text id=\"{addr4}\" title='{firmware}'>{name} {lap} "
        "{{x}}</text><desc>{profile} {seq} {date} {unit}</desc></svg>",
        odd, error);
    ASSERT_TRUE(svg) << error;
    EXPECT_EQ(*svg,
              "<svg><!-- {braces} -- kept --><text id=\"A1B2\" title='1&quot;/&gt;&lt;a b=&apos;'>"
              "&lt;/text&gt;&lt;script&gt;x&lt;/script&gt; 12A1B2 {x}</text>"
              "<desc>line?break 42 2026-12-17 SN&lt;7&gt;&amp;</desc></svg>");
}

TEST(SvgLabel, DrawsEachCodeInItsRectWithItsQuietZone) {
    struct Case {
        const char* rect;
        int quietZone;
        int symbolSize;  // modules, quiet zone not counted
        Drawing place;   // x, y, width, height as the rect gives them
    };
    const Case cases[] = {
        {R"(<rect x="10" y="5" width="30" height="30" data-code="qr:addr"/>)",
         4,
         21,
         {"10", "5", "30", "30", 0, 0, {}}},
        // A rect wider than high still gets square modules: the viewBox
        // is the symbol's, centred in it.
        {R"(<rect data-code='datamatrix:addr' width=" 20mm " height="12mm" x="1.5mm" y="2mm"
                  fill="red"><title>code</title></rect>)",
         1,
         16,
         {"1.5mm", "2mm", "20mm", "12mm", 0, 0, {}}},
        {R"(<rect width="8" height="8" data-code="qr:lap" />)",
         4,
         21,
         {"", "", "8", "8", 0, 0, {}}},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<std::string> svg =
            Rendered(std::string("<svg><text>{name}</text>") + c.rect + "</svg>", Fields(), error);
        ASSERT_TRUE(svg) << c.rect << ": " << error;
        EXPECT_EQ(svg->find("<rect x"), std::string::npos) << *svg;
        EXPECT_EQ(svg->find("<title>"), std::string::npos) << *svg;
        const std::optional<Drawing> drawing = DrawingIn(*svg);
        ASSERT_TRUE(drawing) << *svg;
        EXPECT_EQ(drawing->x, c.place.x);
        EXPECT_EQ(drawing->y, c.place.y);
        EXPECT_EQ(drawing->width, c.place.width);
        EXPECT_EQ(drawing->height, c.place.height);
        const int size = c.symbolSize + 2 * c.quietZone;
        EXPECT_EQ(drawing->boxWidth, size) << c.rect;
        EXPECT_EQ(drawing->boxHeight, size) << c.rect;
        // The symbol's corners are dark (QR finders, DataMatrix's L) and
        // nothing is drawn in the quiet zone.
        ASSERT_FALSE(drawing->dark.empty());
        EXPECT_EQ(drawing->dark.begin()->first, c.quietZone);
        EXPECT_EQ(drawing->dark.rbegin()->first, size - c.quietZone - 1);
        int top = size, bottom = 0;
        for (const auto& [x, y] : drawing->dark) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        EXPECT_EQ(top, c.quietZone);
        EXPECT_EQ(bottom, size - c.quietZone - 1);
        EXPECT_TRUE(drawing->dark.count({c.quietZone, c.quietZone}));
        EXPECT_TRUE(drawing->dark.count({c.quietZone, size - c.quietZone - 1}));
    }
    // Rects without a data-code stay as they are.
    std::string error;
    EXPECT_EQ(Rendered("<svg><rect x=\"1\" width=\"2\" height=\"3\"/></svg>", Fields(), error),
              "<svg><rect x=\"1\" width=\"2\" height=\"3\"/></svg>");
}

TEST(SvgLabel, RefusesBadTemplatesAtStartAndValuesLibzintRefuses) {
    const std::pair<const char*, const char*> bad[] = {
        {"<svg>\n<text>{pin}</text></svg>", "label t.svg: line 2: unknown field {pin}"},
        {"<svg>\n\n<rect data-code=\"qr:pin\" width=\"9\" height=\"9\"/>",
         "label t.svg: line 3: data-code=\"qr:pin\": unknown field pin; fields: name, addr"},
        {"<rect data-code=\"qr:{addr}\" width=\"9\" height=\"9\"/>", "unknown field {addr}"},
        {"<rect data-code=\"aztec:addr\" width=\"9\" height=\"9\"/>",
         "data-code=\"aztec:addr\": give qr:FIELD or datamatrix:FIELD"},
        {"<rect data-code=\"addr\" width=\"9\" height=\"9\"/>", "give qr:FIELD"},
        {"<rect data-code=\"qr:addr\" height=\"9\"/>", "needs a numeric x and y and a width"},
        {"<rect data-code=\"qr:addr\" width=\"abc\" height=\"9\"/>", "needs a numeric"},
        {"<rect data-code=\"qr:addr\" width=\"0\" height=\"9\"/>", "needs a numeric"},
        {"<rect data-code=\"qr:addr\" width=\"50%\" height=\"9\"/>", "needs a numeric"},
        {"<rect data-code=\"qr:addr\" x=\"{seq}\" width=\"9\" height=\"9\"/>", "needs a numeric"},
        {"<rect data-code=\"qr:addr\" width=\"9\" height=\"9\">", "the rect is not closed"},
        {"<rect data-code=\"qr:addr\" width=\"9\" width=\"9\"/>", "width appears twice"},
        {"<rect data-code=\"qr:addr\" width=9 height=\"9\"/>", "not well-formed"},
        {"<svg><!-- {name}", "line 1: the comment is not closed"},
        {"<svg>{na<!-- -->me}</svg>", "unknown field {na"},
    };
    for (const auto& [text, message] : bad) {
        std::string error;
        EXPECT_FALSE(SvgLabel::Parse(text, "t.svg", Fields(), error)) << text;
        EXPECT_NE(error.find(message), std::string::npos) << text << ": " << error;
    }

    // No seq before a ledger: a code of it is refused at start, not on
    // every label; and a value refused later fails that label only.
    const std::string seqCode = "<rect data-code=\"qr:seq\" width=\"9\" height=\"9\"/>";
    LabelFields noLedger = Fields();
    noLedger.seq.reset();
    std::string error;
    EXPECT_FALSE(SvgLabel::Parse(seqCode, "t.svg", noLedger, error));
    EXPECT_NE(error.find("label t.svg: line 1: data-code=\"qr:seq\": the value is empty"),
              std::string::npos)
        << error;
    std::optional<SvgLabel> label = SvgLabel::Parse(seqCode, "t.svg", Fields(), error);
    ASSERT_TRUE(label) << error;
    EXPECT_FALSE(label->Render(noLedger, error));
    EXPECT_NE(error.find("data-code=\"qr:seq\""), std::string::npos) << error;
    LabelFields longName = Fields();
    longName.name.assign(5000, 'n');
    label = SvgLabel::Parse("<rect data-code=\"datamatrix:name\" width=\"9\" height=\"9\"/>",
                            "t.svg", Fields(), error);
    ASSERT_TRUE(label) << error;
    EXPECT_FALSE(label->Render(longName, error));
    EXPECT_NE(error.find("libzint refuses the value: "), std::string::npos) << error;
}

// A size is read by its characters, however many: no value of a template
// can run the station out of stack at start.
TEST(SvgLabel, LongSizesAreReadWhole) {
    const std::string digits(100000, '9');
    const std::pair<std::string, bool> cases[] = {
        {digits + "x", false},
        {digits + "e", false},
        {digits + ".5e+3mm", true},
        {"." + digits + "pt", true},
        {"  " + std::string(100000, ' ') + "9" + std::string(100000, ' '), true},
    };
    for (const auto& [width, accepted] : cases) {
        std::string error;
        const std::optional<SvgLabel> label =
            SvgLabel::Parse("<rect data-code=\"qr:addr\" width=\"" + width + "\" height=\"9\"/>",
                            "t.svg", Fields(), error);
        EXPECT_EQ(label.has_value(), accepted) << width.substr(width.size() - 10) << ": " << error;
        if (!accepted) {
            EXPECT_NE(error.find("needs a numeric"), std::string::npos) << error;
        }
    }
}

// The exit status and standard output of a command line of fixed words;
// its complaints go to the test's own output.
std::pair<int, std::string> RunCommand(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string output;
    char buffer[512];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(SvgLabel, QrCodeOfTheAddressReadsBackFromTheRenderedLabel) {
    // A label as a printer gets it: text beside the code, on a 50 x 25 mm
    // label, rendered to pixels and read by a barcode reader.
    const std::string label =
        "<?xml version=\"1.0\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50mm\" height=\"25mm\" "
        "viewBox=\"0 0 50 25\">\n"
        "  <rect width=\"50\" height=\"25\" fill=\"#ddd\"/>\n"
        "  <text x=\"2\" y=\"8\" font-size=\"4\">{name}</text>\n"
        "  <rect x=\"27\" y=\"1\" width=\"23\" height=\"23\" data-code=\"qr:addr\"/>\n"
        "</svg>\n";
    TempDir dir;
    std::string error;
    std::optional<std::string> svg = Rendered(label, Fields(), error);
    ASSERT_TRUE(svg) << error;
    WriteText(dir.File("label.svg"), *svg);
    const auto [rendered, output] = RunCommand("rsvg-convert --dpi-x 300 --dpi-y 300 -b white -o " +
                                               dir.File("label.png") + " " + dir.File("label.svg"));
    ASSERT_EQ(rendered, 0) << output;
    const auto [decoded, text] =
        RunCommand("zbarimg --nodbus --quiet --raw " + dir.File("label.png"));
    EXPECT_EQ(decoded, 0) << text;
    EXPECT_EQ(text, "0002:5B:12A1B2\n");
}

}  // namespace
}  // namespace labels
