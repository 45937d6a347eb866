// Generated desktop entries for the software benchmarks: `count` entries in
// `apps`, each launching a program of its own in `bin` (every tenth through
// `env`).
#pragma once

#include <QFile>
#include <QString>

inline void writeGeneratedEntries(const QString& apps, const QString& bin, int count) {
  for (int i = 0; i < count; ++i) {
    const QString prog = QStringLiteral("tool%1").arg(i);
    QFile p(bin + "/" + prog);
    p.open(QIODevice::WriteOnly);
    p.write("#!/bin/sh\n");
    p.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    p.close();
    QFile e(apps + QStringLiteral("/org.example.App%1.desktop").arg(i));
    e.open(QIODevice::WriteOnly);
    const QString exec = (i % 10 == 0 ? "env GDK_BACKEND=x11 " : "") + prog + " %U";
    e.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Application %1\nName[de]=Anwendung %1\n"
                           "Comment=A generated application\nExec=%2\nIcon=app%1\nCategories=Utility;\n"
                           "Terminal=false\n")
                .arg(i)
                .arg(exec)
                .toUtf8());
  }
}
