// A log book started on a server of its own, as the dispatcher's workstation
// runs it, and a second session for the writes of another workstation. A test
// class inherits it (after QObject) and starts it in init().
#pragma once

#include <OrvCliApp.h>
#include <OrvCliSes.h>
#include <OrvServer.h>

#include <logbook/COrvLogBook.h>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

struct BookFixture {
    std::unique_ptr<orv::OrvServer> server_;
    std::unique_ptr<COrvCliSes> ses_, other_;
    std::unique_ptr<COrvCliApp> app_;
    std::unique_ptr<COrvLogBook> book_;

    // The server on dbFile loaded with demo, the book started for "dispatcher"
    // and fed its session's change messages. Empty when done, else what failed.
    QString startBook(const QString& dbFile, const QByteArray& demo, const char* otherLogin)
    {
        server_ = std::make_unique<orv::OrvServer>();
        if (!server_->open(dbFile))
            return QStringLiteral("the server did not open %1").arg(dbFile);
        QString error;
        if (!server_->loadDemo(demo, &error))
            return error;
        ses_ = std::make_unique<COrvCliSes>(server_.get(), "dispatcher");
        other_ = std::make_unique<COrvCliSes>(server_.get(), otherLogin);
        app_ = std::make_unique<COrvCliApp>(ses_.get());
        book_ = std::make_unique<COrvLogBook>(app_.get());
        if (!book_->ModuleStart())
            return QStringLiteral("the log book did not start");
        QObject::connect(ses_.get(), &COrvCliSes::message, book_.get(), &COrvLogBook::MessageData);
        return QString();
    }

    void stopBook()
    {
        book_.reset();
        app_.reset();
        other_.reset();
        ses_.reset();
        server_.reset();
    }
};
