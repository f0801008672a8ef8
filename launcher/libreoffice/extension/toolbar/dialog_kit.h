#pragma once
// Dialogs of the add-in built in code with the office's dialog toolkit: a dialog model, its
// control models by name, and a modal run over the document window. Positions and sizes are
// in the toolkit's font-relative units, so the dialogs scale with the office's font.

#include <com/sun/star/awt/XControlContainer.hpp>
#include <com/sun/star/awt/XWindowPeer.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace office::extension::toolbar {

using rtl::OUString;

OUString ou(const std::string& utf8);
std::string utf8(const OUString& s);

struct Box {
  int x, y, width, height;
};

class Dialog {
 public:
  Dialog(const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& context,
         const std::string& name, const std::string& title, int width, int height);
  ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  void label(const std::string& name, const std::string& text, Box box);
  void edit(const std::string& name, const std::string& text, Box box);
  // A drop-down list when dropDown, else a list box showing several rows.
  void list(const std::string& name, const std::vector<std::string>& items, int selected, Box box,
            bool dropDown = true);
  void check(const std::string& name, const std::string& text, bool checked, Box box);
  // Buttons: ok and cancel close the dialog with 1 and 0; a plain button runs its action.
  enum class Role { Plain, Ok, Cancel };
  void button(const std::string& name, const std::string& text, Box box, Role role = Role::Plain,
              std::function<void()> action = {});
  // A table with a header row; rows are set with setRows.
  void table(const std::string& name, const std::vector<std::string>& headers,
             const std::vector<int>& widths, Box box);
  void setRows(const std::string& name, const std::vector<std::vector<std::string>>& rows);
  // The selected row of a table (from 0), -1 when none.
  int selectedRow(const std::string& name) const;
  void selectRow(const std::string& name, int row);
  // Runs when the user picks an item of a list or a row of a table.
  void onSelect(const std::string& name, std::function<void()> action);

  std::string text(const std::string& name) const;
  void setText(const std::string& name, const std::string& text);
  int selected(const std::string& name) const;  // -1 when none
  void setItems(const std::string& name, const std::vector<std::string>& items, int selected);
  bool checked(const std::string& name) const;
  void setEnabled(const std::string& name, bool enabled);
  void setTitle(const std::string& title);

  // Shows the dialog over `parent` (may be null) until it closes; 1 for OK, 0 otherwise.
  short execute(const com::sun::star::uno::Reference<com::sun::star::awt::XWindowPeer>& parent);
  // Closes a running dialog with the given result.
  void close(short result);

 private:
  com::sun::star::uno::Reference<com::sun::star::beans::XPropertySet> add(const std::string& name,
                                                                          const char* service,
                                                                          Box box);
  com::sun::star::uno::Reference<com::sun::star::beans::XPropertySet> model(
      const std::string& name) const;

  com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> context_;
  com::sun::star::uno::Reference<com::sun::star::lang::XMultiServiceFactory> factory_;
  com::sun::star::uno::Reference<com::sun::star::container::XNameContainer> models_;
  com::sun::star::uno::Reference<com::sun::star::awt::XControlContainer> controls_;
  std::map<std::string, std::function<void()>> clicks_;
  std::map<std::string, std::function<void()>> selects_;
};

}  // namespace office::extension::toolbar
