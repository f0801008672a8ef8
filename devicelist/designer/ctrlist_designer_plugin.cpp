#include "devicelist/designer/ctrlist_designer_plugin.h"

#include <QIcon>

#include "devicelist/ctrlist.h"
#include "devicelist/row_pictures.h"

namespace scanlist {

QString CTRListDesignerPlugin::name() const {
  return QStringLiteral("scanlist::CTRList");
}
QString CTRListDesignerPlugin::group() const {
  return QStringLiteral("Model 6284");
}
QString CTRListDesignerPlugin::toolTip() const {
  return QStringLiteral("List of identified instruments with Connect and Disconnect");
}
QString CTRListDesignerPlugin::whatsThis() const {
  return QStringLiteral(
      "Shows the instruments the host found (IDN adds a row) and lets the user connect one; "
      "the host reads mark_Address and calls selmark to show an earlier connection.");
}
QString CTRListDesignerPlugin::includeFile() const {
  return QStringLiteral("devicelist/ctrlist.h");
}
QIcon CTRListDesignerPlugin::icon() const {
  return QIcon(rowPicture(RowPicture::Connected, 2.0));
}
QWidget* CTRListDesignerPlugin::createWidget(QWidget* parent) {
  return new CTRList(parent);
}

QString CTRListDesignerPlugin::domXml() const {
  return QStringLiteral(
      "<ui language=\"c++\">\n"
      " <widget class=\"scanlist::CTRList\" name=\"ctrList\">\n"
      "  <property name=\"geometry\">\n"
      "   <rect><x>0</x><y>0</y><width>569</width><height>225</height></rect>\n"
      "  </property>\n"
      " </widget>\n"
      "</ui>\n");
}

}  // namespace scanlist
