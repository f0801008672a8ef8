#pragma once
#include <QtCore/qglobal.h>

#if defined(SCANLIST_BUILDING)
#define SCANLIST_EXPORT Q_DECL_EXPORT
#else
#define SCANLIST_EXPORT Q_DECL_IMPORT
#endif
