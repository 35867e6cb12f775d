/*
 * Sets C number rules for the C library and default-constructed QLocale objects.
 */
#include "platform/CLocale.h"

#include <QLocale>

#include <clocale>

namespace lumetra::platform {

void useCLocale() {
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

} // namespace lumetra::platform
