// How the records table shows each field: texts, icons, colours, fonts, tips.
#pragma once

#include <OrvTableTool.h>

#include <QFont>
#include <QString>

class COrvCliSes;
class TemplatePropsCache;

// Grey text for deleted records.
class ColorCell : public AbstractKelCellConversion {
    Q_OBJECT
public:
    using AbstractKelCellConversion::AbstractKelCellConversion;
    QVariant data(const AbstractKelCellData& cell) const override;
};

// Struck-out font for deleted records.
class StrikeOutCell : public AbstractKelCellConversion {
    Q_OBJECT
public:
    StrikeOutCell(const QFont& font, QObject* parent);
    QVariant data(const AbstractKelCellData& cell) const override;

private:
    QFont font_;
};

// A Kel time in the session's time as "hh:mm".
class DateTimeCell : public AbstractKelCellConversion {
    Q_OBJECT
public:
    DateTimeCell(const QString& format, COrvCliSes* session, QObject* parent);
    QVariant data(const AbstractKelCellData& cell) const override;

private:
    QString format_;
    COrvCliSes* session_;
};

// A worker key as the worker's short name.
class WorkerCell : public AbstractKelCellConversion {
    Q_OBJECT
public:
    WorkerCell(CModelTable* workers, QObject* parent);
    QVariant data(const AbstractKelCellData& cell) const override;

private:
    CModelTable* workers_;
};

class StatusCell : public AbstractKelCellConversion {
    Q_OBJECT
public:
    using AbstractKelCellConversion::AbstractKelCellConversion;
    QVariant data(const AbstractKelCellData& cell) const override;
};

class SignCell : public AbstractKelCellConversion {
    Q_OBJECT
public:
    SignCell(CModelTable* workers, QObject* parent);
    QVariant data(const AbstractKelCellData& cell) const override;

private:
    CModelTable* workers_;
};

class CommentCell : public AbstractKelCellConversion {
    Q_OBJECT
public:
    using AbstractKelCellConversion::AbstractKelCellConversion;
    QVariant data(const AbstractKelCellData& cell) const override;
};

class FileCell : public AbstractKelCellConversion {
    Q_OBJECT
public:
    using AbstractKelCellConversion::AbstractKelCellConversion;
    QVariant data(const AbstractKelCellData& cell) const override;
};

class DirectionCell : public AbstractKelCellConversion {
    Q_OBJECT
public:
    using AbstractKelCellConversion::AbstractKelCellConversion;
    QVariant data(const AbstractKelCellData& cell) const override;
};

// Marker and execution-time cells read the template properties through a
// cache, so a record's html is parsed once per change, not on every paint.
class FirstMarkerCell : public AbstractKelCellConversion {
    Q_OBJECT
public:
    FirstMarkerCell(TemplatePropsCache* props, QObject* parent);
    QVariant data(const AbstractKelCellData& cell) const override;

private:
    TemplatePropsCache* props_;
};

class SecondMarkerCell : public AbstractKelCellConversion {
    Q_OBJECT
public:
    SecondMarkerCell(CModelTable* workers, TemplatePropsCache* props, QObject* parent);
    QVariant data(const AbstractKelCellData& cell) const override;

private:
    CModelTable* workers_;
    TemplatePropsCache* props_;
};

class TimeExecutionCell : public AbstractKelCellConversion {
    Q_OBJECT
public:
    TimeExecutionCell(TemplatePropsCache* props, QObject* parent);
    QVariant data(const AbstractKelCellData& cell) const override;

private:
    TemplatePropsCache* props_;
};
