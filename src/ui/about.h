// ABOUT: the About box. Everything in it comes from resources/about.ui; the
// only code scales the 120 DPI layout to the screen and centres the box.
#pragma once

#include <QDialog>

#include "ui_about.h"

class TAboutBox : public QDialog, public Ui::TAboutBox {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// The About box, created hidden by the entry.
extern TAboutBox* AboutBox;

// a * b / c rounded to nearest, halves away from zero (MulDiv).
int MulDiv(int a, int b, int c);
