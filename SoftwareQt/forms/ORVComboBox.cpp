/*
 * Only forwards the parent to QComboBox and adds no behaviour.
 */
#include "ORVComboBox.h"

ORVComboBox::ORVComboBox(QWidget* parent)
    : QComboBox(parent)
{}

ORVComboBox::~ORVComboBox() = default;
