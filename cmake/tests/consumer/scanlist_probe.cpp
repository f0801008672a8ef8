// A Qt program built against the installed device list through find_package; the header is
// included by the same line forms made with the Designer plugin get.
#include <QApplication>
#include <cstdio>

#include "devicelist/ctrlist.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  scanlist::CTRList list;
  list.show();
  QApplication::processEvents();
  std::printf("CTRList %dx%d\n", list.width(), list.height());
  return list.isVisible() ? 0 : 1;
}
