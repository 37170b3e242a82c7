/*
 * Holds the tab's three tables and finds them by name, gives the tab its title, and passes message
 * boxes on to the helpers of LogBookTab. The arrays are created in the constructor and released by
 * hand in the destructor.
 */
#include "CommentsWidget.h"

#include "LocationInfo.h"
#include "TemplateProps.h"

#include <dialogs/CommentCreatorDialog.h>

#include <OrvTableTool.h>


CommentsWidget::CommentsWidget(QWidget* parent)
    : LogBookTab(parent),
      records_(QStringLiteral("LogbookRecords"), MDACreate()),
      comments_(QStringLiteral("LogbookComments"), MDACreate()),
      files_(QStringLiteral("LogbookFiles"), MDACreate()),
      props_(std::make_unique<TemplatePropsCache>())
{
}

CommentsWidget::~CommentsWidget()
{
    // The box and the editor are the module's children.
    delete msgBox_;
    delete editor_;
    // The tool must let go of its array before the loop below destroys it, or it would keep a
    // dangling pointer.
    if (tableTool_)
        tableTool_->setCMDArray(nullptr);
    for (CModelTable* t : {&records_, &comments_, &files_}) {
        MDADestroy(t->array);
        t->array = nullptr;
    }
}

CModelTable* CommentsWidget::table(const QString& name)
{
    for (CModelTable* t : {&records_, &comments_, &files_})
        if (t->name == name)
            return t;
    // Names other than the three own tables are left to the base class.
    return LogBookTab::table(name);
}

MDRData* CommentsWidget::currentRecord() const { return tableTool_ ? tableTool_->currentRecord() : nullptr; }

QString CommentsWidget::title() const
{
    // A count that could not be loaded is not shown.
    if (loadFailed_ || !tableTool_)
        return tr("Комментарии");
    // Counts the proxy's rows, not those of records_, so seven listed rows give "Комментарии (7)".
    return tr("Комментарии") + QStringLiteral(" (%1)").arg(tableTool_->proxy()->rowCount());
}

void CommentsWidget::showMsgBox(QString title, QString text, CPopMessageBox::TMessageBoxIcon icon,
                                CPopMessageBox::TMessageBoxType type, const char* slot)
{
    showBox(msgBox_, title, text, icon, type, slot);
}

void CommentsWidget::closeMsgBox(QAbstractButton*) { closeBox(msgBox_); }
