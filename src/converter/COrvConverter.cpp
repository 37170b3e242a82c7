#include "COrvConverter.h"

#include <QVBoxLayout>
#include <QWidget>

COrvConverter::COrvConverter(COrvCliApp* app) : COrvCliMod(app)
{
    setObjectName(QStringLiteral("COrvConverter"));
    resize(1363, 846);
    setContextMenuPolicy(Qt::NoContextMenu);
    setStyleSheet(QString());
    // The form (buttons, check boxes, report and preview panes) replaces this placeholder.
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    new QVBoxLayout(central);
    setCentralWidget(central);
    setWindowTitle(QStringLiteral("EventsWindow"));
    setModuleStyle();
}

COrvConverter::~COrvConverter() = default;

bool COrvConverter::ModuleStart()
{
    setModuleName(tr("Конвертер шаблонов и параметров ОЖ"));
    // The rights check, the loading of the seven tables and the guard against
    // a second conversion come here next.
    return true;
}

void COrvConverter::ModuleStop() {}

int COrvConverter::MessageOn() { return MessageGet(); }

// The converter does not follow change notifications.
int COrvConverter::MessageData(KELCliParam*) { return 1; }

void COrvConverter::AppIdleEvent() {}

void COrvConverter::setModuleName(const QString& name)
{
    m_modName = name;
    SetModTitle(name, QString());
}
