#pragma once

#include <QStringList>

class QComboBox;
class QWidget;

// The accessory of the save panels that let the user pick the template: a 450 × 50 row with the
// label "Select a file type:" ("Selecciona un tipo:" for a Spanish user; white on dark, black on
// light, 13 points) at (8, 16, 150 × 19) and the chooser at (172, 12, 250 × 25), lower-left
// frames. The chooser holds `titles` with item `position` selected and is answered in *chooser.
QWidget *makeTypeChooserView(const QStringList &titles, int position, QComboBox **chooser);
