/*
 * Builds the record context menu and brings its actions up to date each time it opens.
 * configureContextMenu creates the menu and actions, and showRecordMenu then reuses the same
 * objects, so whatever one record changes in them must be set again for the next.
 */
#include "LogBookWidget.h"

#include "TemplateProps.h"

#include <OrvTableTool.h>

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QTableView>

void LogBookWidget::configureTableTool() { configureRecordsTable(props_.get(), true); }

void LogBookWidget::configureContextMenu()
{
    // With this policy the view emits customContextMenuRequested and shows no menu of its own.
    recordsTable->setContextMenuPolicy(Qt::CustomContextMenu);
    recordMenu_ = new QMenu(this);
    recordMenu_->setObjectName(QStringLiteral("recordMenu"));
    // The actions belong to the widget; the menu only lists them.
    auto make = [this](const char* name, const char* icon, const QString& text) {
        auto* a = new QAction(QIcon(QLatin1String(icon)), text, this);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    originAction_ = make("originAction", ":/icons/star.png", tr("Перейти к первичной записи"));
    timeExecAction_ = make("timeExecAction", ":/icons/hour_glass.png", tr("Время выполнения..."));
    secondMarkAction_ = make("secondMarkAction", ":/icons/two.png", tr("Второй маркер..."));
    approveAction_ = make("approveAction", ":/icons/apply.png", tr("Утвердить текущую запись"));
    signAction_ = make("signAction", ":/icons/sign.png", tr("Поставить визу на текущую запись"));
    copyAction_ = make("copyAction", ":/icons/copy.png", tr("Копировать запись"));
    pasteAction_ = make("pasteAction", ":/icons/paste.png", tr("Вставить запись"));
    recordMenu_->addAction(timeExecAction_);
    recordMenu_->addAction(secondMarkAction_);
    recordMenu_->addSeparator();
    recordMenu_->addAction(approveAction_);
    recordMenu_->addAction(signAction_);
    recordMenu_->addAction(originAction_);
    recordMenu_->addSeparator();
    recordMenu_->addAction(copyAction_);
    recordMenu_->addAction(pasteAction_);
}

void LogBookWidget::showRecordMenu(const QPoint& pos)
{
    // The menu and its actions are created together, so this one test covers the action pointers
    // too.
    if (!recordMenu_)
        return;
    // popup() below returns at once, so the key is taken now, while the record the menu opened on
    // is still current.
    menuKey_ = recordKey(currentRecord());
    timeExecAction_->setEnabled(isTimeExecutionChangable());
    originAction_->setEnabled(isRecordHasOrigin());
    approveAction_->setEnabled(isRecordDraft());
    signAction_->setEnabled(isRecordSignable());
    copyAction_->setEnabled(isRecordCopyable());
    pasteAction_->setEnabled(isRecordPastable());
    // The second marker is offered only where it can be set.
    const bool settable = isSecondMarkSettable();
    secondMarkAction_->setEnabled(settable);
    if (settable) {
        const QString command = secondMarkCommand();
        // A command "A&B" becomes "A&&B" and is displayed as "A&B". The replacement edits a
        // temporary copy because replace() works in place.
        secondMarkAction_->setIcon(QIcon(secondMarkIconPath()));
        // An action text takes "&" for a shortcut mark; the stored command shows as stored.
        secondMarkAction_->setText(command.isEmpty() ? iconPathToName(secondMarkIconPath())
                                                     : QString(command).replace(QLatin1Char('&'), QLatin1String("&&")));
    } else {
        secondMarkAction_->setIcon(QIcon(QStringLiteral(":/icons/two.png")));
        secondMarkAction_->setText(tr("Второй маркер..."));
    }
    // The position is relative to the viewport, not to the table with its headers.
    recordMenu_->popup(recordsTable->viewport()->mapToGlobal(pos));
}
