/*
 * Holds the one shared ReportServices, built empty on first call.
 */
#include "shell/ReportServices.h"

ReportServices& reportServices() {
    static ReportServices services;
    return services;
}
