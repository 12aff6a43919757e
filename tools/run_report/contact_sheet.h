// The contact sheet: screens in order at half size, each framed and labelled
// with its number, its refresh and its virtual time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace runreport {

struct SheetScreen {
    std::vector<uint8_t> grey; // 800 x 480, 8-bit grey
    std::string label;         // "01 full 3.738 s"
};

// Geometry of the sheet (pixels), for whoever reads it back.
constexpr int kSheetScale = 2;
constexpr int kSheetFrame = 2;  // black frame around each screen
constexpr int kSheetGap = 12;   // white between screens
constexpr int kSheetLabel = 22; // the label's strip under each screen
constexpr int kSheetLabelFontWidth = 11, kSheetLabelFontHeight = 16;

// The sheet as one-bit ink (1 = black), `columns` screens a row.
std::vector<uint8_t> contact_sheet(const std::vector<SheetScreen> &screens, int columns, int &width,
                                   int &height);

} // namespace runreport
