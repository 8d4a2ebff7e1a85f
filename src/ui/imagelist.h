// A list of equally sized images, referred to by index (TImageList).
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QStringList>

class TImageList {
 public:
  int Width = 16;
  int Height = 16;

  // One image per source; an empty source is a blank, transparent image.
  void Load(const QStringList& sources);
  int Count() const { return images_.size(); }
  const QPixmap& Image(int index) const { return images_.at(index); }
  // Empty icon for an index out of range (an action without image).
  QIcon Icon(int index) const;

 private:
  QList<QPixmap> images_;
};
