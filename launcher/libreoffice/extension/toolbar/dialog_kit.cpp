/*
 * Builds each dialog in code as a dialog model that doubles as the factory for its control models,
 * plus a dialog control bound to that model. Every control is added by name, and later calls look
 * up either its model (properties such as text, items and state) or its live control (listeners
 * and grid row selection) by that same name. Button, list and grid events reach C++ callbacks
 * through one small listener class. A dialog is built first, then run modally with execute, and it
 * can end itself early with close.
 */
#include "launcher/libreoffice/extension/toolbar/dialog_kit.h"

#include <com/sun/star/awt/PushButtonType.hpp>
#include <com/sun/star/awt/XActionListener.hpp>
#include <com/sun/star/awt/XButton.hpp>
#include <com/sun/star/awt/XControl.hpp>
#include <com/sun/star/awt/XControlModel.hpp>
#include <com/sun/star/awt/XDialog2.hpp>
#include <com/sun/star/awt/XItemListener.hpp>
#include <com/sun/star/awt/XListBox.hpp>
#include <com/sun/star/awt/XToolkit.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/awt/grid/XGridColumnModel.hpp>
#include <com/sun/star/awt/grid/XGridRowSelection.hpp>
#include <com/sun/star/awt/grid/XGridSelectionListener.hpp>
#include <com/sun/star/awt/grid/XMutableGridDataModel.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/view/SelectionType.hpp>
#include <cppuhelper/implbase3.hxx>

namespace office::extension::toolbar {

namespace uno = com::sun::star::uno;
namespace awt = com::sun::star::awt;
namespace beans = com::sun::star::beans;
namespace lang = com::sun::star::lang;
using uno::Reference;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

// The length is passed explicitly, so embedded NUL bytes survive the conversion instead of ending
// the string.
OUString ou(const std::string& s) {
  return OUString(s.data(), static_cast<sal_Int32>(s.size()), RTL_TEXTENCODING_UTF8);
}
// Converts in the other direction with the same explicit length, so the round trip through ou
// keeps every character.
std::string utf8(const OUString& s) {
  const rtl::OString o = rtl::OUStringToOString(s, RTL_TEXTENCODING_UTF8);
  return std::string(o.getStr(), static_cast<std::size_t>(o.getLength()));
}

namespace {

// One listener class for the three kinds of user action the dialogs react to.
class Listener : public cppu::WeakImplHelper3<awt::XActionListener, awt::XItemListener,
                                              awt::grid::XGridSelectionListener> {
 public:
  // An empty action is allowed; run checks for it, so a listener can be created without a
  // callback.
  explicit Listener(std::function<void()> action) : action_(std::move(action)) {}
  void SAL_CALL actionPerformed(const awt::ActionEvent&) override { run(); }
  void SAL_CALL itemStateChanged(const awt::ItemEvent&) override { run(); }
  void SAL_CALL selectionChanged(const awt::grid::GridSelectionEvent&) override { run(); }
  // Nothing to release: the listener holds only the std::function, which is destroyed with it.
  void SAL_CALL disposing(const lang::EventObject&) override {}

 private:
  void run() {
    if (action_) action_();
  }
  std::function<void()> action_;
};

// Turns a vector of UTF-8 strings into the sequence of OUStrings that StringItemList expects,
// keeping their order.
uno::Sequence<OUString> strings(const std::vector<std::string>& items) {
  uno::Sequence<OUString> out(static_cast<sal_Int32>(items.size()));
  for (std::size_t i = 0; i < items.size(); ++i) out.getArray()[i] = ou(items[i]);
  return out;
}

}  // namespace

// The dialog model is created first because it is the factory for every control model added later.
// The same object is also used as the property set for the dialog's own size and title, and as the
// name container that holds the controls.
Dialog::Dialog(const Reference<uno::XComponentContext>& context, const std::string& name,
               const std::string& title, int width, int height)
    : context_(context) {
  auto smgr = context->getServiceManager();
  factory_.set(smgr->createInstanceWithContext("com.sun.star.awt.UnoControlDialogModel", context),
               UNO_QUERY_THROW);
  Reference<beans::XPropertySet> props(factory_, UNO_QUERY_THROW);
  props->setPropertyValue("Name", uno::Any(ou(name)));
  props->setPropertyValue("Title", uno::Any(ou(title)));
  // The starting position is fixed at 60,40 in the toolkit's font-relative units; only width and
  // height come from the caller.
  props->setPropertyValue("PositionX", uno::Any(sal_Int32(60)));
  props->setPropertyValue("PositionY", uno::Any(sal_Int32(40)));
  props->setPropertyValue("Width", uno::Any(sal_Int32(width)));
  props->setPropertyValue("Height", uno::Any(sal_Int32(height)));
  models_.set(factory_, UNO_QUERY_THROW);
  Reference<awt::XControl> dialog(
      smgr->createInstanceWithContext("com.sun.star.awt.UnoControlDialog", context),
      UNO_QUERY_THROW);
  // Binding the model to the dialog control lets the dialog hold a live control for each control
  // model inserted by name.
  dialog->setModel(Reference<awt::XControlModel>(factory_, UNO_QUERY_THROW));
  controls_.set(dialog, UNO_QUERY_THROW);
}

// The dialog is disposed so its controls and listeners are released with it; exceptions are
// swallowed because a destructor must not throw.
Dialog::~Dialog() {
  try {
    Reference<lang::XComponent>(controls_, UNO_QUERY_THROW)->dispose();
  } catch (const uno::Exception&) {
  }
}

// The name is stored both as the model's Name property and as its key in the container. Inserting
// an existing name makes insertByName throw, so each control name must be unique within a dialog.
Reference<beans::XPropertySet> Dialog::add(const std::string& name, const char* service, Box box) {
  Reference<beans::XPropertySet> m(factory_->createInstance(OUString::createFromAscii(service)),
                                   UNO_QUERY_THROW);
  m->setPropertyValue("PositionX", uno::Any(sal_Int32(box.x)));
  m->setPropertyValue("PositionY", uno::Any(sal_Int32(box.y)));
  m->setPropertyValue("Width", uno::Any(sal_Int32(box.width)));
  m->setPropertyValue("Height", uno::Any(sal_Int32(box.height)));
  m->setPropertyValue("Name", uno::Any(ou(name)));
  // Only after this insertion can the dialog return a live control for this name, which button and
  // onSelect rely on.
  models_->insertByName(ou(name), uno::Any(m));
  return m;
}

// An unknown name makes getByName throw, so every getter and setter built on this fails loudly on
// a misspelt name.
Reference<beans::XPropertySet> Dialog::model(const std::string& name) const {
  return Reference<beans::XPropertySet>(models_->getByName(ou(name)), UNO_QUERY_THROW);
}

void Dialog::label(const std::string& name, const std::string& text, Box box) {
  auto m = add(name, "com.sun.star.awt.UnoControlFixedTextModel", box);
  m->setPropertyValue("Label", uno::Any(ou(text)));
  // MultiLine lets a long label wrap inside its box instead of being cut off.
  m->setPropertyValue("MultiLine", uno::Any(true));
}

void Dialog::edit(const std::string& name, const std::string& text, Box box) {
  auto m = add(name, "com.sun.star.awt.UnoControlEditModel", box);
  m->setPropertyValue("Text", uno::Any(ou(text)));
}

// Items and the selection go through setItems, so the out-of-range rule below also applies when
// the list is first built.
void Dialog::list(const std::string& name, const std::vector<std::string>& items, int selected,
                  Box box, bool dropDown) {
  auto m = add(name, "com.sun.star.awt.UnoControlListBoxModel", box);
  m->setPropertyValue("Dropdown", uno::Any(dropDown));
  setItems(name, items, selected);
}

void Dialog::setItems(const std::string& name, const std::vector<std::string>& items,
                      int selected) {
  auto m = model(name);
  m->setPropertyValue("StringItemList", uno::Any(strings(items)));
  // An empty sequence means no selection. For example, with three items and selected = 3, or
  // selected = -1, the list shows nothing selected.
  uno::Sequence<sal_Int16> sel;
  if (selected >= 0 && selected < static_cast<int>(items.size())) {
    const sal_Int16 index = static_cast<sal_Int16>(selected);
    sel = uno::Sequence<sal_Int16>(&index, 1);
  }
  m->setPropertyValue("SelectedItems", uno::Any(sel));
}

void Dialog::check(const std::string& name, const std::string& text, bool checked, Box box) {
  auto m = add(name, "com.sun.star.awt.UnoControlCheckBoxModel", box);
  m->setPropertyValue("Label", uno::Any(ou(text)));
  m->setPropertyValue("State", uno::Any(sal_Int16(checked ? 1 : 0)));
}

// The button's role decides how it closes the dialog. Its action is attached separately, so an Ok
// or Cancel button can also run code.
void Dialog::button(const std::string& name, const std::string& text, Box box, Role role,
                    std::function<void()> action) {
  auto m = add(name, "com.sun.star.awt.UnoControlButtonModel", box);
  m->setPropertyValue("Label", uno::Any(ou(text)));
  const awt::PushButtonType type = role == Role::Ok       ? awt::PushButtonType_OK
                                   : role == Role::Cancel ? awt::PushButtonType_CANCEL
                                                          : awt::PushButtonType_STANDARD;
  m->setPropertyValue("PushButtonType", uno::Any(sal_Int16(type)));
  // Only the Ok button is made the default, so Enter triggers it.
  if (role == Role::Ok) m->setPropertyValue("DefaultButton", uno::Any(true));
  if (action) {
    // Listeners attach to the live control rather than to the model, which is why the model must
    // already have been inserted by add.
    Reference<awt::XButton> b(controls_->getControl(ou(name)), UNO_QUERY_THROW);
    b->addActionListener(new Listener(std::move(action)));
  }
}

// The column and data models are separate services plugged into the grid model. The columns are
// fixed here, and the rows are filled later by setRows.
void Dialog::table(const std::string& name, const std::vector<std::string>& headers,
                   const std::vector<int>& widths, Box box) {
  auto smgr = context_->getServiceManager();
  Reference<awt::grid::XGridColumnModel> columns(
      smgr->createInstanceWithContext("com.sun.star.awt.grid.DefaultGridColumnModel", context_),
      UNO_QUERY_THROW);
  for (std::size_t i = 0; i < headers.size(); ++i) {
    auto column = columns->createColumn();
    column->setTitle(ou(headers[i]));
    // When there are fewer widths than headers, the remaining columns keep the toolkit's default
    // width.
    if (i < widths.size()) column->setColumnWidth(widths[i]);
    columns->addColumn(column);
  }
  Reference<awt::grid::XMutableGridDataModel> data(
      smgr->createInstanceWithContext("com.sun.star.awt.grid.DefaultGridDataModel", context_),
      UNO_QUERY_THROW);
  auto m = add(name, "com.sun.star.awt.grid.UnoControlGridModel", box);
  m->setPropertyValue("ColumnModel", uno::Any(columns));
  m->setPropertyValue("GridDataModel", uno::Any(data));
  m->setPropertyValue("ShowRowHeader", uno::Any(false));
  m->setPropertyValue("ShowColumnHeader", uno::Any(true));
  // Single selection means selectedRow's first entry is the only selected row.
  m->setPropertyValue("SelectionModel", uno::Any(com::sun::star::view::SelectionType_SINGLE));
}

// Replaces every row at once. Each cell is stored as a string, and a row may have fewer or more
// cells than there are columns.
void Dialog::setRows(const std::string& name, const std::vector<std::vector<std::string>>& rows) {
  Reference<awt::grid::XMutableGridDataModel> data(model(name)->getPropertyValue("GridDataModel"),
                                                   UNO_QUERY_THROW);
  data->removeAllRows();
  for (const auto& row : rows) {
    uno::Sequence<uno::Any> cells(static_cast<sal_Int32>(row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) cells.getArray()[i] <<= ou(row[i]);
    // The empty Any is the row heading, which is not shown because ShowRowHeader is off.
    data->addRow(uno::Any(), cells);
  }
}

// The selection is read from the live control rather than the model, so this needs an existing
// control for the name.
int Dialog::selectedRow(const std::string& name) const {
  Reference<awt::grid::XGridRowSelection> grid(controls_->getControl(ou(name)), UNO_QUERY_THROW);
  const auto rows = grid->getSelectedRows();
  return rows.getLength() > 0 ? rows[0] : -1;
}

void Dialog::selectRow(const std::string& name, int row) {
  Reference<awt::grid::XGridRowSelection> grid(controls_->getControl(ou(name)), UNO_QUERY_THROW);
  // Clearing first keeps the selection single; a negative row leaves the table with no selection.
  grid->deselectAllRows();
  if (row >= 0) grid->selectRow(row);
}

// List boxes report picks as item events and grids as selection events. A control that is neither
// makes the UNO_QUERY_THROW below throw.
void Dialog::onSelect(const std::string& name, std::function<void()> action) {
  auto control = controls_->getControl(ou(name));
  Reference<awt::XListBox> listBox(control, UNO_QUERY);
  if (listBox.is()) {
    listBox->addItemListener(new Listener(std::move(action)));
    return;
  }
  Reference<awt::grid::XGridRowSelection> grid(control, UNO_QUERY_THROW);
  grid->addSelectionListener(new Listener(std::move(action)));
}

std::string Dialog::text(const std::string& name) const {
  // Only models that have a Text property, such as edit fields, can be read here; a label's Label
  // property is not read.
  return utf8(model(name)->getPropertyValue("Text").get<OUString>());
}

void Dialog::setText(const std::string& name, const std::string& text) {
  auto m = model(name);
  // Labels, check boxes and buttons carry their text in Label, while edit fields use Text, so the
  // property is chosen by what the model offers.
  const bool hasLabel = m->getPropertySetInfo()->hasPropertyByName("Label");
  m->setPropertyValue(hasLabel ? OUString("Label") : OUString("Text"), uno::Any(ou(text)));
}

int Dialog::selected(const std::string& name) const {
  const auto sel = model(name)->getPropertyValue("SelectedItems").get<uno::Sequence<sal_Int16>>();
  // Returns the first selected index, which for these lists is the only one.
  return sel.getLength() > 0 ? sel[0] : -1;
}

bool Dialog::checked(const std::string& name) const {
  // Only state 1 counts as checked; any other state value reads as unchecked.
  return model(name)->getPropertyValue("State").get<sal_Int16>() == 1;
}

void Dialog::setEnabled(const std::string& name, bool enabled) {
  model(name)->setPropertyValue("Enabled", uno::Any(enabled));
}

void Dialog::setTitle(const std::string& title) {
  Reference<beans::XPropertySet>(factory_, UNO_QUERY_THROW)
      ->setPropertyValue("Title", uno::Any(ou(title)));
}

short Dialog::execute(const Reference<awt::XWindowPeer>& parent) {
  // The peer is created only now, at run time, so every control added before this call appears in
  // the dialog. A null parent is passed through to createPeer as is.
  Reference<awt::XToolkit> toolkit(context_->getServiceManager()->createInstanceWithContext(
                                       "com.sun.star.awt.Toolkit", context_),
                                   UNO_QUERY_THROW);
  Reference<awt::XControl> dialog(controls_, UNO_QUERY_THROW);
  dialog->createPeer(toolkit, parent);
  // Blocks until the dialog ends, through an Ok or Cancel button or through close.
  return Reference<awt::XDialog>(controls_, UNO_QUERY_THROW)->execute();
}

void Dialog::close(short result) {
  // endDialog makes the execute call that is currently blocking return this result.
  Reference<awt::XDialog2>(controls_, UNO_QUERY_THROW)->endDialog(result);
}

}  // namespace office::extension::toolbar
