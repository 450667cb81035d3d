"""The driver's click is a real pointer event at the place the hook reports: it presses a button,
reaches one under a layer that lets the mouse through, and does nothing on a disabled one."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import road_fixture  # noqa: E402
import driver  # noqa: E402


class DriverClick(unittest.TestCase):
    def setUp(self):
        folder = road_fixture.private_folder(self)
        display = road_fixture.own_display(self, folder)
        self.fixture = road_fixture.FixtureProgram(self, folder, display)
        self.player = driver.Driver(self.fixture.hook_folder, display)

    def pressed(self, name):
        return os.path.exists(os.path.join(self.fixture.out, name))

    def test_click_lands(self):
        clicked = self.player.click("fixtureDialog/pressButton", program="bare_window")
        self.assertEqual(clicked["name"], "pressButton")
        road_fixture.wait_for(lambda: self.pressed("pressed"), "file of the pressed button")

    def test_click_through_a_layer_transparent_for_the_mouse(self):
        overlay = self.player.wait("overlay", program="bare_window")
        covered = self.player.wait("coveredButton", program="bare_window")
        x, y = driver.centre(covered)
        self.assertTrue(overlay["x"] <= x < overlay["x"] + overlay["width"]
                        and overlay["y"] <= y < overlay["y"] + overlay["height"], "the overlay covers the button")
        self.player.click("coveredButton", program="bare_window")
        road_fixture.wait_for(lambda: self.pressed("covered"), "file of the covered button")

    def test_disabled_button_does_nothing(self):
        self.player.click("QPushButton@text=Disabled", program="bare_window")
        # Events are handled in order: once the next click has landed, the first one has too.
        self.player.click("pressButton", program="bare_window")
        road_fixture.wait_for(lambda: self.pressed("pressed"), "file of the pressed button")
        self.assertFalse(self.pressed("disabled"))

    def test_wait_reports_what_it_saw(self):
        with self.assertRaises(driver.WaitTimeout) as failed:
            self.player.wait("noSuchButton", timeout=0.5, program="bare_window")
        self.assertIn("noSuchButton", str(failed.exception))


if __name__ == "__main__":
    unittest.main()
