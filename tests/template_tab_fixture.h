// Template trees on a server: a public tree with a sub-category and an empty
// root, an organisation type's category, a department's category with a
// sub-category, templates in each, the parameter tables and three users.
#pragma once

#include <OrvCliApp.h>
#include <OrvCliSes.h>
#include <OrvServer.h>

#include <templates/COrvTemplateEditor.h>
#include <templates/TemplateTab.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

#include "view_fixture.h"

namespace templatetabfixture {

using viewfixture::row;

// Parent and group keys may be null pointers: category("PUB", "Общие", nullptr) makes a public
// root, category("DEPS", "Подкатегория", "DEPC") a sub-category with no group key of its own.
inline QJsonObject category(const char* key, const char* name, const char* parent, const char* orgType = nullptr,
                            const char* department = nullptr)
{
    // A missing key has to be a JSON null, so the null pointer is caught before a string is made
    // from it.
    auto keyOrNull = [](const char* k) { return k ? QJsonValue(k) : QJsonValue(); };
    return row({{"KeyLink", key}, {"nameLoc", QString::fromUtf8(name)}, {"ParentKey", keyOrNull(parent)},
                {"OrgTypeKey", keyOrNull(orgType)}, {"DepartmentKey", keyOrNull(department)}});
}

// Takes the html as given, including the property comment some templates begin with.
inline QJsonObject tmpl(const char* key, const char* category, const char* name, const QString& html)
{
    return row({{"KeyLink", key}, {"CategoryKey", category}, {"nameLoc", QString::fromUtf8(name)}, {"html", html}});
}

// Rows refer to each other by KeyLink, so renaming a key here means changing every row that names
// it, and the tests that look it up.
inline QByteArray fixture()
{
    QJsonObject t;
    // OT2 has no category, so the organisation tree also has a group without children; DEP2 does
    // the same for the department tree.
    t["OrgTypes"] = QJsonArray{row({{"KeyLink", "OT1"}, {"name_", "Сетевая компания"}}),
                               row({{"KeyLink", "OT2"}, {"name_", "РЭС"}})};
    t["Organizations"] = QJsonArray{row({{"KeyLink", "ORG1"}, {"name_", "Энергосеть"}, {"OrgTypeKey", "OT1"}})};
    t["Departments"] = QJsonArray{
        row({{"KeyLink", "DEP1"}, {"name_", "Диспетчерская служба"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "DEP2"}, {"name_", "Служба подстанций"}, {"OrganizationKey", "ORG1"}})};
    // The three users differ in their rights: admin has the general one, local the local one, and
    // viewer has no row in OrvRights. Only admin has a worker row.
    t["OrvUsers"] = QJsonArray{
        row({{"KeyLink", "U1"}, {"login", "admin"}, {"DepartmentKey", "DEP1"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "U2"}, {"login", "local"}, {"DepartmentKey", "DEP1"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "U3"}, {"login", "viewer"}, {"DepartmentKey", "DEP1"}, {"OrganizationKey", "ORG1"}})};
    t["Workers"] = QJsonArray{row({{"KeyLink", "W1"}, {"UserKey", "U1"}, {"DepartmentKey", "DEP1"}, {"lastName", "Соколов"},
                                   {"firstName", "Игорь"}})};
    t["OrvRights"] = QJsonArray{row({{"KeyLink", "R1"}, {"UserKey", "U1"}, {"name_", "ADMINISTRATOR"}}),
                                row({{"KeyLink", "R2"}, {"UserKey", "U2"}, {"name_", "ADMINISTRATOR_OPERLOG_LOCAL"}})};
    t["Tables"] = QJsonArray{row({{"KeyLink", "TB2"}, {"nameLat", "LogbookTemplates"}})};
    t["Fields"] = QJsonArray{row({{"KeyLink", "FD1"}, {"TablesKey", "TB2"}, {"nameLat", "nameLoc"}, {"nameLoc", "Название шаблона"}})};
    t["TemplateParamCategories"] = QJsonArray{row({{"KeyLink", "PC1"}, {"nameLoc", "Оборудование"}})};
    t["TemplateParams"] = QJsonArray{row({{"KeyLink", "PP1"}, {"CategoryKey", "PC1"}, {"nameLoc", "Линия"},
                                          {"html", "<a href=\"orv-param:name=equipmentName&idx=0\">Линия</a>"}})};
    // Shapes to test against: PUB holds PUB2, PUBE stays empty, DEPC holds DEPS, and ORGC belongs
    // to OT1.
    t["LogbookCatsTemplate"] = QJsonArray{
        category("PUB", "Общие", nullptr), category("PUB2", "Переключения", "PUB"), category("PUBE", "Пустая", nullptr),
        category("ORGC", "Сетевые", nullptr, "OT1"), category("DEPC", "Смена", nullptr, nullptr, "DEP1"),
        category("DEPS", "Подкатегория", "DEPC")};
    // DEPS has two templates, so there is an order to check within one category. T2 is the one
    // whose html starts with stored properties, a second mark and a command.
    t["LogbookTemplates"] = QJsonArray{
        tmpl("T1", "PUB", "Запись", "<p>Произвольная запись</p>"),
        tmpl("T2", "PUB2", "Отключение",
             "<!--orv-props:second_mark=%3A%2Fmarkers%2Fworker_red.png&command=Завершить--><p>Отключен</p>"),
        tmpl("T3", "DEPS", "Третий", "<p>3</p>"), tmpl("T4", "DEPS", "Четвёртый", "<p>4</p>"),
        tmpl("T5", "DEPC", "Пятый", "<p>5</p>"), tmpl("TORG", "ORGC", "Сетевой", "<p>о</p>")};
    // The whole set sits under one member, "tables", which maps each table name to its array of
    // rows.
    return QJsonDocument(QJsonObject{{"tables", t}}).toJson();
}

// A started template editor of one user, fed by its session's notifications.
struct Editor {
    // Declared in the order they depend on each other, so destruction runs the other way: the
    // module goes while its application and session still exist.
    std::unique_ptr<COrvCliSes> ses;
    std::unique_ptr<COrvCliApp> app;
    std::unique_ptr<COrvTemplateEditor> module;
    bool started = false;

    Editor(orv::OrvServer* server, const QString& login, const QString& codePage = QStringLiteral("UTF-8"))
    {
        ses = std::make_unique<COrvCliSes>(server, login, codePage);
        app = std::make_unique<COrvCliApp>(ses.get());
        module = std::make_unique<COrvTemplateEditor>(app.get());
        // A constructor cannot return the result, so it is kept in started; a test should check
        // that before using the tabs.
        started = module->ModuleStart();
        // Connected after the start, so that messages reach an editor that has already tried to
        // load.
        QObject::connect(ses.get(), &COrvCliSes::message, module.get(), &COrvTemplateEditor::MessageData);
    }
    TemplateTab* pub() const { return module->form()->publicTemplates; }
    TemplateTab* orgs() const { return module->form()->orgsTemplates; }
    TemplateTab* deps() const { return module->form()->depsTemplates; }
    // 0 is the public tab and 1 the organisations' tab; any other number gives the departments'
    // tab.
    TemplateTab* tab(int i) const { return i == 0 ? pub() : i == 1 ? orgs() : deps(); }
};

// Lets the server's change messages reach the editors.
inline void deliver()
{
    // The second pass handles events that the first one queued.
    QTest::qWait(0);
    QCoreApplication::processEvents();
}

// Another workstation's change of one row of table: values given as text, a
// null QVariant writes NULL; false when the server refused it.
inline bool writeElsewhere(orv::OrvServer* server, const char* table, int flag, const QByteArray& key,
                           const QList<QPair<const char*, QVariant>>& values = {})
{
    // A session just for this write, always as admin, whoever the editors under test are. It ends
    // with the function, and the editors see the change after deliver().
    COrvCliSes other(server, QStringLiteral("admin"));
    // MDADestroy as the deleter frees the array on return, whether the server took the write or
    // not.
    std::unique_ptr<MDArray, void (*)(MDArray*)> a(MDACreate(), MDADestroy);
    MDAFldAdd(a.get(), "KeyLink", 32, MDR_TEXT);
    for (const auto& v : values)
        MDAFldAdd(a.get(), v.first, 0, MDR_MEMO);
    MDRData* r = MDARecNew(a.get());
    MDRSetText(MDRFldByName(a.get(), "KeyLink"), r, key);
    // The key is marked as set only for a new row; otherwise it just names the row.
    MDRSetUser(MDRFldByName(a.get(), "KeyLink"), r, flag == MDR_FLAG_INSERT);
    for (const auto& v : values) {
        const MDRField* f = MDRFldByName(a.get(), v.first);
        // Only a null QVariant writes NULL; an empty string that is not null is written as text.
        if (v.second.isNull())
            MDRSetNull(f, r);
        else
            MDRSetText(f, r, v.second.toString().toUtf8());
        // The mark is set for NULL as well, so that clearing a field counts as a change of it.
        MDRSetUser(f, r, 1);
    }
    MDRSetFlags(r, flag);
    MDARecPost(a.get(), r);
    return other.SqlUpdate(QString::fromLatin1(table), a.get(), true, nullptr);
}

}  // namespace templatetabfixture
