// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/prompts.h"

namespace k7740 {

// Only for a downloaded recording, not one read from a file, that has at least one reading and is
// unsaved. This rule differs from DownloadPromptDue only in which armed flag it tests.
bool OpenPromptDue(const PromptFlags& flags, const RecordingView& view) {
  return view.readingCount >= 1 && view.recordingFromFile == 0 && flags.downloadUnsaved == 1 &&
         flags.closePromptArmed == 1;
}

bool DownloadPromptDue(const PromptFlags& flags, const RecordingView& view) {
  return view.readingCount >= 1 && view.recordingFromFile == 0 && flags.downloadUnsaved == 1 &&
         flags.downloadPromptArmed == 1;
}

// Needs two readings or more, and a recording read from a file may still prompt.
bool ClosePromptDue(const PromptFlags& flags, const RecordingView& view) {
  // Unlike the other two rules, recordingFromFile is not tested here.
  return view.readingCount > 1 && flags.downloadUnsaved == 1 && flags.closePromptArmed == 1;
}

// Clears unsaved and its own armed flag; the download flag stays armed, but no prompt is due until
// downloadUnsaved is set again.
void AfterOpenPrompt(PromptFlags& flags) {
  flags.downloadUnsaved = 0;
  flags.closePromptArmed = 0;
}

void AfterDownloadPrompt(PromptFlags& flags) {
  flags.downloadUnsaved = 0;
  flags.downloadPromptArmed = 0;
}

// Has the same effect as AfterOpenPrompt.
void AfterClosePromptYes(PromptFlags& flags) {
  flags.downloadUnsaved = 0;
  flags.closePromptArmed = 0;
}

void AfterSuccessfulSave(PromptFlags& flags) {
  flags.downloadUnsaved = 0;
  flags.closePromptArmed = 0;
  flags.downloadPromptArmed = 0;
}

void AfterSetupSent(PromptFlags& flags) {
  // downloadUnsaved is left as it is, so arming alone makes no prompt due.
  flags.closePromptArmed = 1;
  flags.downloadPromptArmed = 1;
}

}  // namespace k7740
