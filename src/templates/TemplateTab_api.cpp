// Creating, deleting, copying, pasting and moving items; pending edits and
// saving.
#include "TemplateTab.h"

#include <QAbstractButton>

// not built yet: creation of a root category as a pending row.
void TemplateTab::createRootFolder() {}

// not built yet: creation of a sub-category through the variant newFolder.
void TemplateTab::createFolder() {}

// not built yet: creation of a template through the variant newTemplate.
void TemplateTab::createTemplate() {}

// not built yet: the pending sub-category row with the keys a variant found.
void TemplateTab::insertNewFolder(const QModelIndex&, const QByteArray&, const QByteArray&, const QByteArray&) {}

// not built yet: the pending template row in the category a variant found.
void TemplateTab::insertNewTemplate(const QModelIndex&, MDRData*) {}

// not built yet: the question and the deletion block.
void TemplateTab::deleteSelected() {}

// not built yet: the answer to the deletion question.
void TemplateTab::answerDelete(QAbstractButton*) {}

// not built yet: copying a server template to the clipboard.
void TemplateTab::copyItem() {}

// not built yet: pasting the clipboard's template as a pending row.
void TemplateTab::pasteItem() {}

// not built yet: the move block of a dropped category or template.
void TemplateTab::moveItem(const QString&, const QModelIndex&) {}

// not built yet: validating and saving the pending edits in one block.
void TemplateTab::applyChanges() {}

// not built yet: dropping every pending edit.
void TemplateTab::cancelChanges() {}

// not built yet: the tab's error box.
void TemplateTab::closeMsgBox(QAbstractButton*) {}

// not built yet: saving the pending edits before the selection moves. Until
// then the new item's pane shows and the module refreshes its controls.
void TemplateTab::reloadFor(const QModelIndex& current, const QModelIndex&)
{
    raiseUpPassport(current);
    emit itemChanged();
}
