/*
 * Tests ToolbarModel's starting state, its range checks on positions, and its observers: an
 * observer hears the position of each call that changes a button, nothing for a call that changes
 * nothing, may read the model while it is being notified, and hears nothing after unobserve.
 */
#include "launcher/libreoffice/extension/toolbar_model.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace office::extension {
namespace {

TEST(ToolbarModel, StartsWithTheTimerButtonsDisabled) {
  ToolbarModel model;
  for (int p = 1; p <= ToolbarModel::kButtons; ++p) {
    EXPECT_TRUE(model.button(p).visible) << p;
    // Positions run from 1 to kButtons; those before Start begin enabled, while Start and every
    // later one begin disabled.
    EXPECT_EQ(model.button(p).enabled, p < ToolbarModel::Start) << p;
  }
  EXPECT_THROW(model.button(0), std::out_of_range);
  EXPECT_THROW(model.setEnabled(10, true), std::out_of_range);
}

TEST(ToolbarModel, ObserversHearEveryChangeAndOnlyChanges) {
  ToolbarModel model;
  std::vector<int> heard;
  const int id = model.observe([&](int position) {
    heard.push_back(position);
    (void)model.button(position);  // reading from an observer must not deadlock
  });
  model.setVisible(2, false);
  model.setVisible(2, false);  // no change
  model.setEnabled(ToolbarModel::Pause, true);
  model.setToolTip(1, "About");
  model.setOnAction(9, "CTRTimerStop");
  EXPECT_EQ(heard, (std::vector<int>{2, ToolbarModel::Pause, 1, 9}));
  EXPECT_FALSE(model.button(2).visible);
  EXPECT_EQ(model.button(9).onAction, "CTRTimerStop");
  model.unobserve(id);
  model.setVisible(2, true);
  EXPECT_EQ(heard.size(), 4u);
}

}  // namespace
}  // namespace office::extension
