// Every text of the form and the about box, hidden ones too, fits its
// control in the font the dialog really gets under this machine's settings. Each run also
// prints the measurements, one tab-separated line a control, and leaves a
// picture of both dialogs beside the test.
#include <iostream>
#include <string>
#include <vector>

#include "tests/windows/app/FormFixture.h"
#include "tests/windows/app/MissingLetters.h"
#include "tests/windows/app/Screenshot.h"
#include "tests/windows/app/TextFit.h"

namespace {

void ExpectAllFit(const std::string& dialog, const std::vector<TextFit>& fits) {
    ASSERT_FALSE(fits.empty());
    for (const TextFit& fit : fits) {
        std::cout << "text-fit\t" << TableLine(dialog, fit) << "\n";
        EXPECT_TRUE(fit.Fits()) << Describe(fit);
    }
}

TEST_F(FormTest, EveryTextFitsItsControl) {
    Pump();
    ExpectAllFit("form", MeasureTexts(dlg.GetSafeHwnd()));
    EXPECT_TRUE(SaveWindowImage(dlg.GetSafeHwnd(), "kestrune-form.bmp"));
}

TEST(AboutBox, EveryTextFitsItsControl) {
    // Modeless, so that it paints before it is measured and pictured.
    CAboutDlg about;
    ASSERT_TRUE(about.Create(IDD_ABOUTBOX));
    ShowWindow(about.GetSafeHwnd(), SW_SHOWNA);
    UpdateWindow(about.GetSafeHwnd());
    ExpectAllFit("about", MeasureTexts(about.GetSafeHwnd()));
    EXPECT_TRUE(SaveWindowImage(about.GetSafeHwnd(), "kestrune-about.bmp"));
    about.DestroyWindow();
}

// The Chinese texts of the about box, the captions and the system menu come
// out in letters, not in the glyph of a missing one.
TEST_F(FormTest, ChineseTextsHaveTheirLetters) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    HFONT caption = CreateFontIndirectW(&metrics.lfCaptionFont);
    HFONT menu = CreateFontIndirectW(&metrics.lfMenuFont);
    HFONT dialog = reinterpret_cast<HFONT>(SendMessageW(dlg.GetSafeHwnd(), WM_GETFONT, 0, 0));
    ASSERT_NE(dialog, nullptr);
    const struct {
        const char* where;
        HFONT font;
        std::wstring text;
    } texts[] = {
        {"about box button", dialog, L"\u78ba\u5b9a"},             // 確定
        {"about box caption", caption, L"\u95dc\u65bc Kestrune"},  // 關於
        {"form caption", caption, L"Wireless 2.4G RS\uff0d232"},   // fullwidth hyphen
        {"system menu", menu, L"\u95dc\u65bc Kestrune(&A)..."},
    };
    for (const auto& t : texts) {
        EXPECT_TRUE(MissingLetters(t.font, t.text).empty())
            << t.where << ": " << Utf8(MissingLetters(t.font, t.text)) << " missing";
    }
    DeleteObject(caption);
    DeleteObject(menu);
}

}  // namespace
