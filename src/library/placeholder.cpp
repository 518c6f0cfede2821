// The songs service client lands here.
