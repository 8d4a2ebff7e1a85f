// The open and save dialogs (TOpenDialog, TSaveDialog): the toolkit's file
// dialog with a filter in the "description|mask" form, remembering the last
// confirmed file name.
#pragma once

#include <QFileDialog>
#include <QString>

class QWidget;

class TFileDialog {
 public:
  enum class Kind { kOpen, kSave };
  explicit TFileDialog(Kind kind) : kind_(kind) {}

  QString Filter;    // e.g. "All Files (*.*)|*.*"
  QString FileName;  // the last confirmed name; the dialog opens with it
  QFileDialog::Options Options;

  // Shows the dialog modally; true (and FileName set) when the user confirmed.
  bool Execute(QWidget* parent);

 private:
  Kind kind_;
};

// "desc|mask;mask|desc|mask" -> the toolkit's name filters. Windows masks
// match differently: "*.*" matches every name, also one without a dot.
QStringList QtNameFilters(const QString& filter);
