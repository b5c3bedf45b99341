import site
import os.path
from scan.jython.parts import Helper
import greeting
print("site " + site.__name__)
print("join " + os.path.join("a", "b"))
print("helper " + Helper.greet())
print("greeting " + greeting.hello())
