// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QPushButton>

class QDialog;

// The yellow button above the rows that says how many configuration problems were reported,
// and lists them in a window of their own. An ordinary widget in the window: on the
// accessibility bus with its text, reached by Tab, pressed with Return or Space.
class ProblemsNotice : public QPushButton
{
    Q_OBJECT

public:
    explicit ProblemsNotice(QWidget *parent = nullptr);

    // Says the count of problems reported so far.
    void update();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void listProblems();
};
