// Where the status display puts things: the banner, the five boxes, the rows
// of their fields, the columns of their labels and values, and the boxes that
// end a run.  The drawing of
// the boxes and the progress figures both read it from here.
#pragma once

#include "core/reports.h"

namespace tavro {

struct BoxArea {
    int left, top, right, bottom;
    const char* title;
};

constexpr int CentreOf(const BoxArea& box) { return (box.left + box.right) / 2; }

struct StatusLayout {
    // The banner: the title on row 0, a bar below it and one on the last row.
    int bannerTitleColumn = 21;
    int bannerBarRow = 1;
    int bannerBottomRow = 24;

    // SETTINGS and STATUS: labels, a column of colons, values.
    int labelColumn = 5;
    int colonColumn = 20;
    int valueColumn = 22;
    int valueWidth = 15;

    BoxArea settingsBox{3, 3, 38, 7, "SETTINGS"};
    int termTypeRow = 4;
    int pacingRow = 5;
    int blockSizeRow = 6;
    int errorCheckRow = 7;

    BoxArea connectionBox{42, 3, 74, 5, "CONNECTION"};
    int connectionColumn = 44;
    int connectionWidth = kConnectionLineWidth;   // two lines, below the title

    BoxArea batchBox{42, 8, 74, 15, "BATCH PROGRESS"};
    int batchMarkColumn = 44;   // the newest line is the box's bottom row
    int batchNameColumn = 46;
    int batchNameWidth = 28;

    BoxArea statusBox{3, 10, 38, 15, "STATUS"};
    int bytesRow = 11;
    int totalBytesRow = 12;
    int averageCpsRow = 13;
    int blockStatusRow = 14;
    int retriesRow = 15;

    // With several lines the STATUS box holds, in place of the labels, a totals
    // row and below it a row per line to the box's last row; the columns are
    // those of every such row.
    int lineTotalsRow = 11;
    int lineFirstRow = 12;
    int lineNumberColumn = 4;   // the line's number, to the right of 2 cells
    int lineNumberWidth = 2;
    int lineMarkColumn = 7;     // its state and direction
    int lineFileColumn = 9;     // the PC file's name, without its directory
    int lineFileWidth = 10;
    int lineBytesColumn = 20;   // the figures, each to the right of its field
    int lineBytesWidth = 8;
    int lineCpsColumn = 29;
    int lineCpsWidth = 5;
    int lineRetriesColumn = 35;
    int lineRetriesWidth = 3;
    int lineRestWidth = 15;     // "+29 more lines", from the number's column
    // A running job's line in BATCH PROGRESS: its number ends on the mark's column.
    int batchLineColumn = 43;
    int batchLineWidth = 2;

    // The time box: the transfer's title bar on its top row, then the file
    // line, the clock line and the message line.
    BoxArea timeBox{3, 18, 74, 21, "Wait..."};
    int uploadTitleColumn = 20;
    int downloadTitleColumn = 19;
    int fileRow = 19;
    int clockRow = 20;
    int messageRow = 21;
    int timeLabelColumn = 5;
    int elapsedColumn = 11;
    int barColumn = 18;
    int barWidth = 40;
    int barNoteColumn = 37;   // "n/a" over the bar of a download
    int leftLabelColumn = 61;
    int leftColumn = 67;
    int clockWidth = 7;   // "9:59:59"; the Left field ends one cell inside the box

    // The boxes that end a run, drawn over the others, with their titles given
    // when they are drawn; their message lines are rows 10, 11 and 12.
    BoxArea errorBox{4, 7, 73, 12, nullptr};
    BoxArea hostErrorBox{4, 7, 73, 13, nullptr};
    BoxArea successBox{14, 7, 63, 12, nullptr};
    int resultTextColumn = 7;
    int successTextColumn = 16;
    int resultFirstRow = 10;
    int resultSecondRow = 11;
    int resultThirdRow = 12;     // a batch's HOST ERROR box: how many transfers failed
    int hostMessageWidth = 65;   // the top row of the host's screen, up to the frame's own fields
};

inline constexpr StatusLayout kLayout{};

}  // namespace tavro
