// The packed component library against the packed .component file: every implementation the
// file names has a factory in the library (a folder that lists an implementation but forgets
// to compile its source is caught here), and unknown names get none.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <com/sun/star/uno/XInterface.hpp>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> implementationsIn(const std::string& componentFile) {
  std::ifstream in(componentFile);
  std::stringstream text;
  text << in.rdbuf();
  const std::string xml = text.str();
  std::vector<std::string> out;
  static const std::regex implementation(R"re(<implementation name="([^"]+)")re");
  for (std::sregex_iterator it(xml.begin(), xml.end(), implementation), end; it != end; ++it)
    out.push_back((*it)[1]);
  return out;
}

TEST(ComponentLibraryTest, EveryListedImplementationHasAFactory) {
  const std::string stage = MODEL6284_OXT_STAGE;
  const auto names = implementationsIn(stage + "/meterlog.component");
  ASSERT_FALSE(names.empty());
  EXPECT_NE(std::find(names.begin(), names.end(), "org.model6284.meterlog.Application"),
            names.end());

  void* library = dlopen((stage + "/libmeterlog-office.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using GetFactory = void* (*)(const char*, void*, void*);
  auto getFactory = reinterpret_cast<GetFactory>(dlsym(library, "component_getFactory"));
  ASSERT_NE(getFactory, nullptr);
  for (const auto& name : names) {
    void* factory = getFactory(name.c_str(), nullptr, nullptr);
    EXPECT_NE(factory, nullptr) << name;
    if (factory) static_cast<com::sun::star::uno::XInterface*>(factory)->release();
  }
  EXPECT_EQ(getFactory("org.model6284.meterlog.NoSuchThing", nullptr, nullptr), nullptr);
  EXPECT_EQ(getFactory(nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
