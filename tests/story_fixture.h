// What the user stories share: PNGs of the windows they pass through when
// ORV_SCREENSHOT_DIR names a folder, and the names a tree shows.
#pragma once

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <QWidget>
#include <QtTest>

namespace storyfixture {

// How long a tree takes to animate its expansion.
constexpr int kExpandMs = 400;

// name + ".png" in the folder; settleMs lets animations end before the grab.
inline void shot(QWidget* w, const QString& name, int settleMs = 0)
{
    const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // Pending layouts and shows first, as the event loop would do before a paint.
    QCoreApplication::processEvents();
    QDir().mkpath(dir);
    if (settleMs > 0)
        QTest::qWait(settleMs);
    QVERIFY(w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")), "PNG"));
}

// The names shown under an index of a tree, expanding it as the user would.
inline QStringList shownChildren(QTreeView* tree, const QModelIndex& parent)
{
    if (parent.isValid())
        tree->expand(parent);
    QStringList names;
    const QAbstractItemModel* m = tree->model();
    for (int r = 0; r < m->rowCount(parent); ++r)
        names << m->index(r, 0, parent).data().toString();
    return names;
}

}  // namespace storyfixture
