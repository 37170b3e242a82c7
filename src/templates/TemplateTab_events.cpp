// Change notifications, the context menu and the keys of the tab.
#include "TemplateTab.h"

#include <QKeyEvent>

// not built yet: applying change notifications of the template tables to the
// tab's copies, pending rows and move halves.
int TemplateTab::MessageData(TEventNciParse*) { return 0; }

// not built yet: the context menu with the creation, copy and paste actions.
void TemplateTab::contextMenuRequest(const QPoint&) {}

// not built yet: Ctrl+C, Ctrl+V, Ctrl+F and Delete.
void TemplateTab::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }
