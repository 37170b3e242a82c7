/*
 * Hands the session to module windows and, if it is connected at construction, copies the user,
 * department and organisation keys into the user parameters once; later changes in the session do
 * not update them.
 */
#include "OrvCliApp.h"

#include "OrvCliSes.h"

COrvCliApp::COrvCliApp(COrvCliSes* session, QObject* parent) : QObject(parent), session_(session)
{
    if (session_ && session_->IsConnected()) {
        userParams_.setValue(QStringLiteral("KEYLINK"), session_->UserKey());
        userParams_.setValue(QStringLiteral("DEPARTMENTKEY"), session_->DepartmentKey());
        userParams_.setValue(QStringLiteral("ORGANIZATIONKEY"), session_->OrganizationKey());
    }
}

COrvCliApp::~COrvCliApp() = default;

COrvCliSes* COrvCliApp::Ses() const { return session_; }

CStringParams* COrvCliApp::UserParams() { return &userParams_; }

const CStringParams* COrvCliApp::UserParams() const { return &userParams_; }
