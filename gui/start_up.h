// Start-up and the main loop of the window program: Qt's own translation,
// the program icon, the application object and the main window, which
// runApplication owns for as long as it runs. Call it once, from main, on
// the thread that becomes the GUI thread.
#pragma once

#include <string>
#include <vector>

#include "anim/animation.h"
#include "texts/catalog.h"

class QTranslator;

namespace zoetra {

// Installs Qt's own texts (the file requester's buttons and labels) in the
// first of the user's languages that Qt has them for. False when there is
// none: Qt's English stays. translator must outlive its use.
bool installQtTranslation(QTranslator& translator, const CatalogEnvironment& environment);

// The program with its window: plays files as a list when given, every file
// at the rates of rateOverride where it gives them and starting at the pixel
// shape of pixelShape, runs until Quit,
// the close gadget, SIGINT or SIGTERM (EXIT_WINDOW_OK), or fails to start
// (EXIT_WINDOW_FAILED, with a message on standard error: no display, too
// little memory under a limit, or a thread that cannot be started).
int runApplication(int argc, char** argv, const Catalog* catalog, const std::vector<std::string>& files,
                   const RateOverride& rateOverride = {}, PixelShapeChoice pixelShape = PixelShapeChoice::FROM_FILE);

} // namespace zoetra
