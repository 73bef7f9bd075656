"""End-to-end tests of the Windows program under Wine (see ../README.md, "Windows under Wine")."""
