// Where the status display puts things: the banner, the five boxes, the rows
// of their fields and the columns of their labels and values.  The drawing of
// the boxes and the progress figures both read it from here.
#pragma once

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
    int connectionWidth = 29;   // two lines, below the title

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
    int clockWidth = 5;
};

inline constexpr StatusLayout kLayout{};
