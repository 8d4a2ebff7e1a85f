// Shared by the window tests: answering modal dialogs as a user would, and a
// provider that records what the run sends.
#pragma once

#include <QtTest>
#include <QtWidgets>
#include <functional>
#include <memory>

#include "correction/ado.h"
#include "correction/provider.h"

// Answers still waiting for their dialog.
inline QList<QPointer<QTimer>>& PendingAnswers() {
  static QList<QPointer<QTimer>> pending;
  return pending;
}

// Withdraws the answers still waiting; true when there were none.
inline bool WithdrawPendingAnswers() {
  bool none = true;
  for (const QPointer<QTimer>& timer : PendingAnswers())
    if (timer && timer->isActive()) {
      none = false;
      delete timer.data();
    }
  PendingAnswers().clear();
  return none;
}

// Calls `act` with the next modal dialog of type T as soon as it is shown.
// Returns the polling timer; deleting it withdraws the answer.
template <typename T>
QTimer* WhenShown(std::function<void(T*)> act) {
  auto* timer = new QTimer;
  PendingAnswers().append(timer);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      if (!dialog->isVisible()) return;
      timer->stop();
      timer->deleteLater();
      act(dialog);
    }
  });
  timer->start();
  return timer;
}

// Types `path` into the file dialog's name field and presses its Open/Save button.
inline void TypeFileNameAndConfirm(QFileDialog* dialog, const QString& path) {
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  QVERIFY(edit);
  edit->selectAll();
  edit->setText(path);
  auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  QVERIFY(box);
  for (QAbstractButton* button : box->buttons())
    if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) {
      QVERIFY(button->isEnabled());
      QTest::mouseClick(button, Qt::LeftButton);
      return;
    }
  QFAIL("file dialog has no accept button");
}

inline void PressCancel(QFileDialog* dialog) {
  auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  QVERIFY(box);
  QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
}

// Executes everything; a statement holding "FAIL" is rejected.
class RecordingProvider : public correction::Provider {
 public:
  QStringList executed;
  std::function<void(const QString&)> during;  // called inside each execution

  std::unique_ptr<correction::ProviderSession> Open(const std::string&, correction::ConnectMode,
                                                    int) override {
    return std::make_unique<Session>(this);
  }

 private:
  class Session : public correction::ProviderSession {
   public:
    explicit Session(RecordingProvider* owner) : owner_(owner) {}
    long Execute(const std::u16string& command_text, size_t, int) override {
      QString text = QString::fromStdU16String(command_text);
      if (text.endsWith(QStringLiteral("\r\n"))) text.chop(2);
      owner_->executed.append(text);
      if (owner_->during) owner_->during(text);
      if (text.contains(QStringLiteral("FAIL"))) throw correction::DatabaseError("rejected");
      return text.contains(QStringLiteral("NOROW")) ? 0 : 1;  // rows changed
    }

   private:
    RecordingProvider* owner_;
  };
};

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(bytes), bytes.size());
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}
