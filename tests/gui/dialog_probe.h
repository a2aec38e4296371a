/*
 * Helpers for the dialog tests: they find the dialog's widgets by object name (the buttons,
 * terFileName, status and progress) and read or write small files through QFile, with a failed
 * write reported as a test failure.
 */
#pragma once
// Reaching into the dialog from its tests: its widgets by object name, and small files.

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTest>

#include "app/gui/main_dialog.h"

namespace dunecast::testing {

inline QPushButton* Button(const MainDialog& dialog, const char* name) {
  return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}
inline QLineEdit* Edit(const MainDialog& dialog) {
  return dialog.findChild<QLineEdit*>(QStringLiteral("terFileName"));
}
inline QString Status(const MainDialog& dialog) {
  return dialog.findChild<QLabel*>(QStringLiteral("status"))->text();
}
inline QProgressBar* Bar(const MainDialog& dialog) {
  return dialog.findChild<QProgressBar*>(QStringLiteral("progress"));
}

inline QString ReadText(const QString& path) {
  QFile file(path);
  // A missing or unreadable file reads as an empty string, not as a failure.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // QVERIFY and QCOMPARE record the failure and return from this helper only; the calling test
  // goes on.
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace dunecast::testing
