// The status display: drawing primitives and the fixed layout of boxes.
#pragma once
#include <cstdint>
#include <string_view>

void PutField(int column, int row, std::string_view text, int width, uint8_t attr);
void FillRect(int left, int top, int right, int bottom, uint8_t ch, uint8_t attr);
void DrawBox(int left, int top, int right, int bottom, std::string_view title,
             uint8_t titleAttr, uint8_t bodyAttr);
void ScrollRect(int left, int top, int right, int bottom, uint8_t attr);

void ShowBanner();
void ShowSettings();
void ShowErrorCheck();   // SETTINGS row 7 from settings.errorCheck
void ShowConnectionBox();
void ShowConnectionLines(std::string_view line4, std::string_view line5);
void ShowBatchBox();
void ShowStatusBox();
void ShowTimeBox();
void StartBatchLine();
void EndBatchLine();
void ShowTransferHeader();
void ShowMessage(std::string_view text);   // centred on the message line
void ShowRetries(unsigned retries);
void ShowBlockStatus(unsigned value, unsigned maximum);
