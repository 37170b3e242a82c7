// The property panes of categories and templates.
#include "TemplateTab.h"

#include <QStackedWidget>

// not built yet: the category and template panes.
void TemplateTab::createPassport() {}

// not built yet: the pane of the item at the tree index; the empty page until then.
void TemplateTab::raiseUpPassport(const QModelIndex&) { ui->passportStack->setCurrentIndex(0); }

// not built yet: the template pane's parameter editor follows a changed parameter.
void TemplateTab::updateParameters(MDRData*) {}

// not built yet: the template pane's parameter editor reads the parameters again.
void TemplateTab::reloadParameters() {}
