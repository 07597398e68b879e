// The combo-box class of the main form and of every device panel: a QComboBox with a meta-object
// of its own, so that type queries and casts can tell it apart.
#pragma once

#include <QComboBox>

class ORVComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ORVComboBox(QWidget* parent = nullptr);
    ~ORVComboBox() override;
};
