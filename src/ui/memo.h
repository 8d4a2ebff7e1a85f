// The panes are QPlainTextEdits; these give them the line semantics of a
// memo's Lines: Add appends one new last line, Lines lists them as shown.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "correction/pane.h"

class QPlainTextEdit;

// Appends `line` as a new last line. The text keeps a line end after its last
// line, so an empty text takes the line first, and text the user left without
// a final line end gets one before the new line. The caret moves behind it.
void MemoLinesAdd(QPlainTextEdit* memo, const QString& line);
// Sets the text from lines, each followed by a line end.
void MemoSetLines(QPlainTextEdit* memo, const QStringList& lines);
// The lines as shown; a final line end does not start another line.
QStringList MemoLines(const QPlainTextEdit* memo);

class MemoPane : public correction::Pane {
 public:
  explicit MemoPane(QPlainTextEdit* memo) : memo_(memo) {}
  void AddLine(const std::u16string& line) override;

 private:
  QPlainTextEdit* memo_;
};
