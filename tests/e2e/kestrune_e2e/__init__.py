"""Helpers of the end-to-end tests: the virtual adapter, its store files,
Wine, Kestrune.exe and the driver that works its form."""
