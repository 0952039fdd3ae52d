: # the match part comes with the networked match
