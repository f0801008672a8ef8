#pragma once
// The timer procedures and the steps of a run, on this thread's LogState.

#include <string>

#include "meterlog/log_state.h"

namespace meterlog::module1 {

void ReadTick();
void StartTimeTick();
void TriggerTick();
void RearmTimer(int kind);
void TakeReading();
void UpdateCountCells();
void UpdateMinMax(double value);
void CheckStop();
void StopLogging();
std::string SendScpi(const std::string& cmd);

// Writes one program message. A raw-socket (SOCKET) session gets a line feed after the text
// unless it already ends with one, since nothing else ends a message there; other sessions get
// exactly the text.
ViStatus WriteMessage(ViSession session, const std::string& text, ViUInt32* returned);

// Reads one reply as viRead does. With an abandonReply hook and a TCP/IP session, the time-out
// is waited in short slices (a read that timed out there can simply be asked again) and the
// hook is asked between them; it gives the reply up with VI_ERROR_ABORT.
ViStatus ReadReply(ViSession session, ViPBuf buffer, ViUInt32 count, ViUInt32* returned);

// Makes a raw-socket session read up to the line feed that ends each reply (the VISA default
// there is to read until the buffer fills or the time-out passes); other sessions are left as
// they are.
void PrepareSession(ViSession session);
// Opens a counter's session, prepared as above.
ViStatus OpenSession(ViSession resourceManager, const std::string& resource, ViSession* session);

// Message box with the library's title.
int Message(const std::string& text, common::Prompter::Icon icon,
            common::Prompter::Buttons buttons = common::Prompter::Buttons::Ok);

// Sheet charts.
void BuildStripChart(bool late);
void BuildHistogram(bool late);
void SetupScrollBars(int row);

// The toolbar control at position (1 to 9) of the add-in's bar.
host::CommandBarControl& ToolbarControl(int position);

}  // namespace meterlog::module1
