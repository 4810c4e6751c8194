#pragma once
// Date and time fields that take typed digits: a click into one selects the section under
// it (a time field shows "00:00:00"; a digit typed beside a section instead of over it
// makes a text the field refuses, so typing seemed to do nothing). Digits then replace the
// section and go on into the next ones, as Tab into the field already allows.
// REQUIRES: the UI thread.
class QDateTimeEdit;

namespace console::gui {

// Installs the selection on Edit; it lives as long as Edit.
void SelectSectionOnClick(QDateTimeEdit& Edit);

}  // namespace console::gui
