#pragma once

#include "ui_lvdriverui.h"

#include <QAbstractSocket>
#include <QFrame>

class LvDriver;

// Status and console panel of one controller connection: name, address, coloured socket state,
// a console line and a pane that records every command and answer.
class LvDriverUi : public QFrame, private Ui_LvDriverUi
{
    Q_OBJECT

public:
    explicit LvDriverUi(QWidget *parent = nullptr);

signals:
    void newCmd(QString cmd);

private slots:
    void newInput();
    void setState(QString msg, QString style);

public slots:
    void newMsg(QString msg);
    void setState(QAbstractSocket::SocketState state);

private:
    friend class LvDriver;
};
