"""Dask run (written next)."""
