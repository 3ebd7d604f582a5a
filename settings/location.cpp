// Where the settings file lives (filled in with the settings store).
